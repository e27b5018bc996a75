# MIDI output against a real port: a private JACK server and jack_midi_dump.
mosaic_test(test_midi SOURCES test_midi.cpp LIBS of_midi of_core test_support LABELS midi sanitize)
