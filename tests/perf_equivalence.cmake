# The one-pass composite against the three-pass drawing of the cell views,
# and the structures behind the fast paths at the finest grid's sizes.
mosaic_test(test_perf_equivalence SOURCES test_perf_equivalence.cpp LIBS mosaic_app)
# Once more on a GL without GLSL 1.30.
mosaic_test_on_gl21(test_perf_equivalence)
mosaic_test(test_perf_structures SOURCES test_perf_structures.cpp LIBS mosaic_cells LABELS "unit;sanitize")
mosaic_test(test_workers SOURCES test_workers.cpp LIBS of_core LABELS "unit;sanitize")
