# Drawing of the cells and of the whole frame, read back from a real GL context.
mosaic_test(test_cell_drawing SOURCES test_cell_drawing.cpp LIBS mosaic_app LABELS "unit;sanitize")
mosaic_test(test_frame_drawing SOURCES test_frame_drawing.cpp LIBS app_test_support LABELS "unit;sanitize")
# Both once more on a GL without GLSL 1.30.
mosaic_test_on_gl21(test_cell_drawing)
mosaic_test_on_gl21(test_frame_drawing)

# The real program with the synthetic camera in place of the V4L2 one, for
# the end-to-end run below; never installed.
add_executable(mosaic_testcam testcam_install.cpp)
target_link_libraries(mosaic_testcam PRIVATE mosaic_main test_support)
set_target_properties(mosaic_testcam PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MOSAIC_BIN_DIR})
add_dependencies(mosaic_testcam mosaic_data)

mosaic_test(test_e2e_playback SOURCES test_e2e_playback.cpp LIBS test_support LABELS "e2e")
add_dependencies(test_e2e_playback mosaic_testcam)

mosaic_test(test_e2e_panel SOURCES test_e2e_panel.cpp LIBS test_support LABELS "e2e")
add_dependencies(test_e2e_panel mosaic_testcam)

# Every frame of the drawing scenarios written to files, for comparing two
# builds byte for byte: dump_frames OUT_DIR (under a display).
add_executable(dump_frames dump_frames.cpp)
target_link_libraries(dump_frames PRIVATE app_test_support)
