# TrueType text, the name labels and the cursor ring.
mosaic_test(test_font SOURCES test_font.cpp LIBS of_font of_core LABELS "unit;sanitize")
add_dependencies(test_font mosaic_data)
mosaic_test(test_labels SOURCES test_labels.cpp LIBS mosaic_labels LABELS "unit;sanitize")
mosaic_test(test_cursor SOURCES test_cursor.cpp LIBS mosaic_labels LABELS "unit;sanitize")
