# The application's MIDI notes on a real port, under the test runner.
mosaic_test(test_midi_app SOURCES test_midi_app.cpp LIBS app_test_support LABELS "midi")
