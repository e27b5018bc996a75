# Long runs: a seeded storm of input against the whole application, bounded
# to a few minutes; run under the sanitizers by the test command.
mosaic_test(test_soak SOURCES test_soak.cpp LIBS app_test_support LABELS "soak")
