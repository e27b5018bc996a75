#pragma once
// The slider panel: a header page ("title" button, "Auto Save" toggle,
// "Save Settings" button, frame-rate counter) above pages of controls; each
// content page loads and saves its own XML file.

#include <memory>
#include <string>

class ofxSimpleGuiToo {
 public:
  ofxSimpleGuiToo();
  ~ofxSimpleGuiToo();
  ofxSimpleGuiToo(const ofxSimpleGuiToo&) = delete;
  ofxSimpleGuiToo& operator=(const ofxSimpleGuiToo&) = delete;

  // The first call sets the panel up: the header page, page 1 (file
  // "_settings.xml"), auto-save on, page 1 current, the key-press listener.
  void addSlider(const std::string& name, float& value, float min, float max);
  void loadFromXML();
  // Writes each content page's previous document to "<file>.bak", then its
  // controls' values to "<file>".
  void saveToXML();
  // Shown: listens to the frame update, the mouse and key releases, and
  // saves on every mouse release while auto-save is on. Both save on a
  // change while auto-save is on.
  void show();
  void hide();
  void toggleDraw();
  bool isVisible() const;
  // Inside the caller's transform, at the top left; nothing while hidden.
  void draw();

  // What the operator sees of the panel's state.
  bool getAutoSave() const;
  int getCurrentPage() const;
  std::string getTitle() const;
  // A control's rectangle ("title", "Auto Save", "Save Settings", "FPS" or a
  // slider's name) in the panel's drawing coordinates, which are window
  // pixels at a draw scale of 1. False when there is no such control.
  bool getControlRect(const std::string& name, float& x, float& y, float& w, float& h) const;

  // Drops every page and listener (tests start each run afresh).
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

extern ofxSimpleGuiToo gui;
