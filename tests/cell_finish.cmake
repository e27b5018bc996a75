# The grid at rest worked out on the CPU against the literal drawing of the
# cells, the frame's clear made when first needed, invisible text left out.
mosaic_test(test_cell_finish SOURCES test_cell_finish.cpp LIBS mosaic_app LABELS "unit;sanitize")
# The cells' 8-bit arithmetic and lattice geometry, without a GL context.
mosaic_test(test_cell_arithmetic SOURCES test_cell_arithmetic.cpp LIBS of_cells_math LABELS "unit;sanitize")
