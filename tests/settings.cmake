# The XML settings layer and the slider panel.
mosaic_test(test_xml SOURCES test_xml.cpp LIBS of_xml of_core LABELS "unit;sanitize")
mosaic_test(test_panel_files SOURCES test_panel_files.cpp LIBS of_gui LABELS "unit;sanitize")
mosaic_test(test_panel SOURCES test_panel.cpp LIBS of_gui)
# The test runner opens its display through Xlib, which of_core does not
# link: named after of_core so the linker keeps it.
find_package(X11 REQUIRED)
target_link_libraries(test_panel PRIVATE of_core X11::X11)

# Saves the panel's file in a loop until killed; the kill test drives it.
add_executable(settings_save_child settings_save_child.cpp)
target_link_libraries(settings_save_child PRIVATE of_gui)
mosaic_test(test_settings_kill SOURCES test_settings_kill.cpp LIBS of_xml of_core LABELS "unit;sanitize")
target_compile_definitions(test_settings_kill PRIVATE SETTINGS_SAVE_CHILD="$<TARGET_FILE:settings_save_child>")
add_dependencies(test_settings_kill settings_save_child)
