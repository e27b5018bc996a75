#pragma once
// XML settings over TinyXML: tag paths are element names joined by ":".

#include <cstddef>
#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

class ofxXmlSettings {
 public:
  // What a load accepts. TinyXML parses recursively, so deeper nesting could
  // overflow the stack, and it checks each attribute against all earlier ones
  // of its element, so thousands of them take minutes; a settings file is
  // never near any of these.
  static constexpr int kMaxDepth = 256;
  static constexpr int kMaxAttributes = 100;  // per element
  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr int kMaxElements = 100000;

  ofxXmlSettings();
  ~ofxXmlSettings();
  ofxXmlSettings(const ofxXmlSettings&) = delete;
  ofxXmlSettings& operator=(const ofxXmlSettings&) = delete;

  // name is resolved in the data folder. False when the file is missing,
  // does not parse or is beyond the limits above (the document is then
  // empty); never throws. What follows the point where TinyXML stops
  // reading (text after the last top-level element, anything after a NUL)
  // is ignored, as TinyXML ignores it.
  bool loadFile(const std::string& name);
  // The same from text in memory.
  bool loadFromBuffer(const std::string& text);
  // Writes the document through a temporary file in the same folder, synced
  // and renamed over the old one, so the file is never half-written. An
  // existing file the process may not write is left as it is. False (and a
  // report on standard error) on failure; the document is kept.
  bool saveFile(const std::string& name);
  // Whether name, in the data folder, is a regular file.
  static bool isRegularFile(const std::string& name);
  // Copies the regular file from over to (both in the data folder) the way
  // saveFile writes, byte for byte and whatever its size. Anything but a
  // regular file is refused unopened. A failure is reported as saveFile
  // reports it, under the name to.
  static bool copyFile(const std::string& from, const std::string& to);
  // The text saveFile writes.
  std::string toString() const;

  // The text of the element at the tag path (under the current level), or
  // defaultValue when a step is missing or the element holds no text.
  // which picks among same-named elements at the last step. In a file
  // written by hand, blanks around the text are dropped and runs of them
  // inside become one space; a value this class wrote reads back exactly.
  std::string getValue(const std::string& tag, const std::string& defaultValue, int which = 0);
  // The leading decimal number of that text (0 when there is none); the
  // default only when the element or its text is missing.
  int getValue(const std::string& tag, int defaultValue, int which = 0);
  double getValue(const std::string& tag, double defaultValue, int which = 0);

  // Writing side: each returns the index of the element it made or set among
  // its same-named siblings, or -1 when the path is not made of valid
  // element names or would nest deeper than kMaxDepth. Missing steps before
  // the last are made.
  int setValue(const std::string& tag, const std::string& value, int which = 0);
  int setValue(const std::string& tag, double value, int which = 0);
  // Always appends a new element at the last step.
  int addTag(const std::string& tag);
  int addValue(const std::string& tag, const std::string& value);

  // Makes the element at the path the current level; prints
  // "pushTag - <tag> tag not found" on standard output when it is missing.
  bool pushTag(const std::string& tag, int which = 0);
  int popTag();
  int getPushLevel() const;
  int getNumTags(const std::string& tag);
  bool tagExists(const std::string& tag, int which = 0);
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
