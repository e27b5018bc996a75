# The whole frame of the real application: update + draw + finish.
if(TARGET app_test_support)
  mosaic_bench(bench_frame SOURCES bench_frame.cpp LIBS app_test_support)
endif()
