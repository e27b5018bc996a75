// libFuzzer target over the settings reader and the slider panel's load.
// Beyond "no crash, no hang, no leak": a document that loads must save to
// text that loads back to the same text, a refused one must leave nothing
// behind, and the panel's sliders must end inside their range whatever the
// file held.

#include <tinyxml.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ofUtils.h"
#include "ofxSimpleGuiToo.h"
#include "ofxXmlSettings.h"

namespace {

std::string g_folder;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_settings: %s\n", what);
  std::abort();
}

// Depth of what TinyXML built, walked without recursion.
int treeDepth(const TiXmlNode* root) {
  std::vector<std::pair<const TiXmlNode*, int>> todo{{root, 0}};
  int deepest = 0;
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (depth > deepest) deepest = depth;
    for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) todo.push_back({c, depth + 1});
  }
  return deepest;
}

// The text as TinyXML's own file loader hands it to the parser: cut at the
// first NUL, line ends made "\n".
std::string asTinyXmlReads(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    if (text[i] != '\r')
      out += text[i];
    else if (i + 1 >= text.size() || text[i + 1] != '\n')
      out += '\n';
  }
  return out;
}

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80                   ? 1
                 : (c >= 0xC2 && c <= 0xDF) ? 2
                 : (c >= 0xE0 && c <= 0xEF) ? 3
                 : (c >= 0xF0 && c <= 0xF4) ? 4
                                            : 0;
    if (len == 0 || len > s.size() - i) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool tinyXmlLoads(const std::string& read) {
  TiXmlDocument doc;
  doc.Parse(read.c_str(), nullptr, TIXML_ENCODING_UTF8);
  return !doc.Error() && doc.RootElement();
}

void fuzzReader(const std::string& text) {
  ofxXmlSettings xml;
  bool loads = xml.loadFromBuffer(text);
  // Small enough that TinyXML cannot recurse far, and in UTF-8 so it cannot
  // read past the end: what it loads loads, and what it fails on fails.
  std::string read = asTinyXmlReads(text);
  if (text.size() <= 512 && validUtf8(read))
    check(loads == tinyXmlLoads(read), "the reader and TinyXML disagree about a document");
  if (!loads) {
    check(xml.toString().empty(), "a refused document left content behind");
    return;
  }
  std::string saved = xml.toString();
  ofxXmlSettings again;
  check(again.loadFromBuffer(saved), "a loaded document saved to text that does not load");
  check(again.toString() == saved, "a loaded document did not survive a save and load unchanged");

  // The gate let it through, so TinyXML's recursion must have stayed inside
  // the limit (one more level for an empty element at the bottom).
  TiXmlDocument doc;
  doc.Parse(read.c_str(), nullptr, TIXML_ENCODING_UTF8);
  check(treeDepth(&doc) <= ofxXmlSettings::kMaxDepth + 2, "TinyXML nested deeper than the gate measured");

  xml.getValue("settings:movieFolder", "data", 0);
  xml.getValue("settings:columns", 0, 0);
  double d = xml.getValue("controls:SliderFloat_brightness:value", 0.0, 0);
  check(!std::isnan(d), "a number read as NaN");
  if (xml.pushTag("controls")) {
    xml.getNumTags("SliderFloat_brightness");
    xml.setValue("SliderFloat_brightness:value", "0.5", 0);
    xml.popTag();
  }
}

void fuzzPanel(const std::string& text) {
  FILE* f = std::fopen((g_folder + "/_settings.xml").c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  gui.reset();
  float brightness = 0.5f, contrast = 0.5f;
  gui.addSlider("brightness", brightness, 0, 1);
  gui.addSlider("contrast", contrast, 0, 1);
  gui.loadFromXML();
  check(brightness >= 0 && brightness <= 1 && contrast >= 0 && contrast <= 1, "a slider left its range");
  gui.saveToXML();
  ofxXmlSettings saved;
  check(saved.loadFile("_settings.xml"), "the panel saved a file that does not load");
  gui.reset();
}

void removeFolder() {
  for (const char* name : {"/_settings.xml", "/_settings.xml.bak", "/_settings.xml.tmp"})
    unlink((g_folder + name).c_str());
  rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // On tmpfs the saves' fsync costs nothing, so runs are many times faster.
  char shm[] = "/dev/shm/mosaic-fuzz-data-XXXXXX";
  char tmp[] = "/tmp/mosaic-fuzz-data-XXXXXX";
  const char* made = mkdtemp(shm);
  if (!made) made = mkdtemp(tmp);
  if (!made) std::abort();
  g_folder = made;
  std::atexit(removeFolder);
  ofSetDataPathRoot(g_folder);
  // The panel's and the log's lines would drown the fuzzer's own, which (like
  // the sanitizers' reports) go to file descriptor 2 directly.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  std::cerr.rdbuf(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  fuzzReader(text);
  fuzzPanel(text);
  return 0;
}
