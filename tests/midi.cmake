# MIDI output against a real port: a private JACK server and jack_midi_dump.
find_package(PkgConfig REQUIRED)
pkg_check_modules(JACK_FOR_TESTS REQUIRED IMPORTED_TARGET jack)
mosaic_test(test_midi SOURCES test_midi.cpp LIBS of_midi of_core test_support PkgConfig::JACK_FOR_TESTS
  LABELS midi sanitize)
