# Whole-application tests: one testApp driven frame by frame in a GL context.
mosaic_test(test_app_startup SOURCES test_app_startup.cpp LIBS app_test_support)
mosaic_test(test_e2e_startup SOURCES test_e2e_startup.cpp LIBS test_support LABELS "e2e")
add_dependencies(test_e2e_startup mosaic)
