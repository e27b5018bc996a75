# TrueType text, the name labels and the cursor ring.
add_library(labels_under_test STATIC
  ${PROJECT_SOURCE_DIR}/src/TextLabel.cpp
  ${PROJECT_SOURCE_DIR}/src/TextManager.cpp
  ${PROJECT_SOURCE_DIR}/src/cursor.cpp
  ${PROJECT_SOURCE_DIR}/addons/ofxTimer/src/TimedCounter.cpp)
target_include_directories(labels_under_test PUBLIC
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/addons/ofxTimer/src ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(labels_under_test PUBLIC of_font of_tween of_core)
add_dependencies(labels_under_test mosaic_data)

mosaic_test(test_font SOURCES test_font.cpp LIBS of_font of_core LABELS "unit;sanitize")
target_include_directories(test_font PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(test_font mosaic_data)
mosaic_test(test_labels SOURCES test_labels.cpp LIBS labels_under_test LABELS "unit;sanitize")
mosaic_test(test_cursor SOURCES test_cursor.cpp LIBS labels_under_test LABELS "unit;sanitize")

