# The camera pipeline step of every update at 1280 by 720.
mosaic_bench(bench_video SOURCES bench_video.cpp LIBS of_video of_cv of_core)
