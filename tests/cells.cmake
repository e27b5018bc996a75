# The cells, the whole-frame memory, the timed counter and the tween engine.
add_library(cells_under_test STATIC
  ${PROJECT_SOURCE_DIR}/src/frameClip.cpp
  ${PROJECT_SOURCE_DIR}/src/photoRecorder.cpp
  ${PROJECT_SOURCE_DIR}/src/memoryRecorder.cpp
  ${PROJECT_SOURCE_DIR}/addons/ofxTimer/src/TimedCounter.cpp)
target_include_directories(cells_under_test PUBLIC
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/addons/ofxTimer/src)
target_link_libraries(cells_under_test PUBLIC of_tween of_core)

mosaic_test(test_tween SOURCES test_tween.cpp LIBS of_tween of_core LABELS "unit;sanitize")
mosaic_test(test_page_pool SOURCES test_page_pool.cpp LIBS of_core LABELS "unit;sanitize")
mosaic_test(test_photo_recorder SOURCES test_photo_recorder.cpp LIBS cells_under_test)
mosaic_test(test_cell_lifetime SOURCES test_cell_lifetime.cpp LIBS cells_under_test LABELS "unit;sanitize")
mosaic_test(test_memory_recorder SOURCES test_memory_recorder.cpp LIBS cells_under_test)
mosaic_test(test_timed_counter SOURCES test_timed_counter.cpp LIBS cells_under_test)
