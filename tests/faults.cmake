# Faults from outside, met by the whole application: each is reported once
# and the installation runs on.
mosaic_test(test_app_faults SOURCES test_app_faults.cpp LIBS app_test_support LABELS "unit;sanitize")
