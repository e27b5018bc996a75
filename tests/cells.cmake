# The cells, the whole-frame memory, the timed counter and the tween engine.
mosaic_test(test_tween SOURCES test_tween.cpp LIBS of_tween of_core LABELS "unit;sanitize")
mosaic_test(test_page_pool SOURCES test_page_pool.cpp LIBS of_base LABELS "unit;sanitize")
mosaic_test(test_photo_recorder SOURCES test_photo_recorder.cpp LIBS mosaic_cells)
mosaic_test(test_cell_lifetime SOURCES test_cell_lifetime.cpp LIBS mosaic_cells LABELS "unit;sanitize")
mosaic_test(test_memory_recorder SOURCES test_memory_recorder.cpp LIBS mosaic_cells)
mosaic_test(test_timed_counter SOURCES test_timed_counter.cpp LIBS ofxTimer)
