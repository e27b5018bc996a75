# The XML settings layer and the slider panel.
mosaic_test(test_xml SOURCES test_xml.cpp LIBS of_xml of_core LABELS "unit;sanitize")
# Its reader is checked against TinyXML's own reading.
target_link_libraries(test_xml PRIVATE tinyxml)
mosaic_test(test_panel_files SOURCES test_panel_files.cpp LIBS of_gui LABELS "unit;sanitize")
mosaic_test(test_panel SOURCES test_panel.cpp LIBS of_gui)

# Saves the panel's file in a loop until killed; the kill test drives it.
add_executable(settings_save_child settings_save_child.cpp)
target_link_libraries(settings_save_child PRIVATE of_gui)
mosaic_test(test_settings_kill SOURCES test_settings_kill.cpp LIBS of_xml of_core LABELS "unit;sanitize")
target_compile_definitions(test_settings_kill PRIVATE SETTINGS_SAVE_CHILD="$<TARGET_FILE:settings_save_child>")
add_dependencies(test_settings_kill settings_save_child)

# The same kill test at the soak's length: a thousand kills.
add_test(NAME settings_kill_soak COMMAND test_settings_kill)
set_tests_properties(settings_kill_soak PROPERTIES ENVIRONMENT MOSAIC_SETTINGS_KILLS=1000 LABELS soak TIMEOUT 900)

# The settings reader and the panel's load under libFuzzer, for a bounded
# time; longer by hand with tests/fuzz/run_fuzz.sh SECONDS.
add_test(NAME fuzz_settings COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/run_fuzz.sh 60)
set_tests_properties(fuzz_settings PROPERTIES ENVIRONMENT FUZZ_OUT=${CMAKE_CURRENT_BINARY_DIR}/fuzz LABELS fuzz TIMEOUT 600)
