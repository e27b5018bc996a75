# The camera, the movie and the image-processing layer.
mosaic_test(test_cv SOURCES test_cv.cpp LIBS of_cv of_core opencv_min LABELS "unit;sanitize")
mosaic_test(test_video SOURCES test_video.cpp LIBS of_video of_core opencv_min LABELS "unit;sanitize")
add_dependencies(test_video mosaic_data)

# The camera layer on OpenCV's own V4L2 code, in front of the pretend camera.
add_executable(camera_probe camera_probe.cpp)
target_link_libraries(camera_probe PRIVATE of_video of_core)
mosaic_test(test_v4l2_camera SOURCES test_v4l2_camera.cpp LIBS test_support LABELS "unit;sanitize")
target_compile_definitions(test_v4l2_camera PRIVATE CAMERA_PROBE="$<TARGET_FILE:camera_probe>")
add_dependencies(test_v4l2_camera camera_probe fake_v4l2)
mosaic_test(test_e2e_camera SOURCES test_e2e_camera.cpp LIBS test_support LABELS "e2e;sanitize")
add_dependencies(test_e2e_camera mosaic fake_v4l2)
