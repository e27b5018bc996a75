#pragma once
// MIDI output over RtMidi: ALSA's sequencer first, then JACK.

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
