# Drawing of the cells and of the whole frame, read back from a real GL context.
mosaic_test(test_cell_drawing SOURCES test_cell_drawing.cpp LIBS mosaic_app)
mosaic_test(test_frame_drawing SOURCES test_frame_drawing.cpp LIBS app_test_support)
