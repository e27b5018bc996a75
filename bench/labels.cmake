# Font loading (start-up), measuring and one frame of the twelve labels.
mosaic_bench(bench_labels SOURCES bench_labels.cpp
  ${PROJECT_SOURCE_DIR}/src/TextLabel.cpp ${PROJECT_SOURCE_DIR}/src/TextManager.cpp
  ${PROJECT_SOURCE_DIR}/src/cursor.cpp ${PROJECT_SOURCE_DIR}/addons/ofxTimer/src/TimedCounter.cpp
  LIBS of_font of_tween of_core)
target_include_directories(bench_labels PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/addons/ofxTimer/src)
add_dependencies(bench_labels mosaic_data)
