# The camera, the movie and the image-processing layer.
mosaic_test(test_cv SOURCES test_cv.cpp LIBS of_cv of_core opencv_min LABELS "unit;sanitize")
mosaic_test(test_video SOURCES test_video.cpp LIBS of_video of_core opencv_min LABELS "unit;sanitize")
add_dependencies(test_video mosaic_data)
