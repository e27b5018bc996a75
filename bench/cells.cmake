# Cost of the tween engine and the memory that full clips take.
add_library(cells_under_bench STATIC
  ${PROJECT_SOURCE_DIR}/src/frameClip.cpp
  ${PROJECT_SOURCE_DIR}/src/photoRecorder.cpp
  ${PROJECT_SOURCE_DIR}/src/memoryRecorder.cpp)
target_include_directories(cells_under_bench PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(cells_under_bench PUBLIC of_tween of_core)
mosaic_bench(bench_cells SOURCES bench_cells.cpp LIBS cells_under_bench)
