# Font loading (start-up), measuring and one frame of the twelve labels.
mosaic_bench(bench_labels SOURCES bench_labels.cpp LIBS mosaic_labels test_support)
add_dependencies(bench_labels mosaic_data)
