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

  void addSlider(const std::string& name, float& value, float min, float max);
  void loadFromXML();
  void saveToXML();
  void show();
  void hide();
  void toggleDraw();
  bool isVisible() const;
  void draw();

  // Drops every page and listener (tests start each run afresh).
  void reset();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

extern ofxSimpleGuiToo gui;
