# Long runs: a seeded storm of input against the whole application, bounded
# to a few minutes; run under the sanitizers by the test command.
mosaic_test(test_soak SOURCES test_soak.cpp LIBS app_test_support LABELS "soak")
# Resident memory with every clip full (not under the sanitizers, whose
# shadow memory would be counted).
mosaic_test(test_app_memory SOURCES test_app_memory.cpp LIBS app_test_support LABELS "unit")
