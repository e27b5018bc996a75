# The one-pass composite against the three-pass drawing of the cell views.
mosaic_test(test_perf_equivalence SOURCES test_perf_equivalence.cpp LIBS mosaic_app)
