# Cost of the tween engine and the memory that full clips take.
mosaic_bench(bench_cells SOURCES bench_cells.cpp LIBS mosaic_cells)
