#pragma once
// MIDI output over RtMidi: ALSA's sequencer first, then JACK.
//
// A port that cannot be opened, or a back end failing later (the JACK server
// going away), is reported once on standard error and later sends are
// dropped; while a JACK server stalls, sends are dropped until it runs again.
// Nothing here blocks the caller or throws.

#include <memory>

class ofxMidiOut {
 public:
  // Creates the client "RtMidi Output Client" and counts the output ports.
  ofxMidiOut();
  ~ofxMidiOut();
  ofxMidiOut(const ofxMidiOut&) = delete;
  ofxMidiOut& operator=(const ofxMidiOut&) = delete;

  void listPorts();
  void openPort(int port = 0);
  void closePort();
  void sendNoteOn(int channel, int id, int value);
  void sendNoteOff(int channel, int id, int value);
  int getPortCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
