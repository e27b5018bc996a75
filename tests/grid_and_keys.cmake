# Whole-application tests of the grid, the frame update, the re-cut, the
# pointer and the keys: one testApp each, driven frame by frame.
mosaic_test(test_app_grid SOURCES test_app_grid.cpp LIBS app_test_support LABELS "unit;sanitize")
mosaic_test(test_app_pipeline SOURCES test_app_pipeline.cpp LIBS app_test_support LABELS "unit;sanitize")
mosaic_test(test_app_pointer SOURCES test_app_pointer.cpp LIBS app_test_support LABELS "unit;sanitize")
mosaic_test(test_app_keys SOURCES test_app_keys.cpp LIBS app_test_support)
