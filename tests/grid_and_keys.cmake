# Whole-application tests of the grid, the frame update, the re-cut, the
# pointer and the keys.
mosaic_test(test_app_keys SOURCES test_app_keys.cpp LIBS app_test_support)
