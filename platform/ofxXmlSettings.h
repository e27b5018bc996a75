#pragma once
// XML settings over TinyXML: tag paths are element names joined by ":".

#include <memory>
#include <string>

class TiXmlDocument;
class TiXmlElement;

class ofxXmlSettings {
 public:
  ofxXmlSettings();
  ~ofxXmlSettings();
  ofxXmlSettings(const ofxXmlSettings&) = delete;
  ofxXmlSettings& operator=(const ofxXmlSettings&) = delete;

  // name is resolved in the data folder. False when the file is missing or
  // does not parse; never throws.
  bool loadFile(const std::string& name);
  // Writes the document; false (and a report on standard error) on failure.
  bool saveFile(const std::string& name);

  // The text of the element at the tag path (under the current level), or
  // defaultValue when a step is missing or the element holds no text.
  std::string getValue(const std::string& tag, const std::string& defaultValue, int which = 0);
  int getValue(const std::string& tag, int defaultValue, int which = 0);
  double getValue(const std::string& tag, double defaultValue, int which = 0);

  // Writing side: each returns the index of the element it made or set.
  int setValue(const std::string& tag, const std::string& value, int which = 0);
  int setValue(const std::string& tag, double value, int which = 0);
  int addTag(const std::string& tag);
  int addValue(const std::string& tag, const std::string& value);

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
