#pragma once
// TrueType text over FreeType: glyphs are rasterised once at load into a
// texture atlas and drawn as textured quads.

#include <memory>
#include <string>

class ofTrueTypeFont {
 public:
  ofTrueTypeFont();
  ~ofTrueTypeFont();
  ofTrueTypeFont(const ofTrueTypeFont&) = delete;
  ofTrueTypeFont& operator=(const ofTrueTypeFont&) = delete;

  // name is resolved in the data folder. A missing or unreadable file is
  // reported on standard error and leaves the font unloaded.
  bool loadFont(const std::string& name, int size, bool antialiased = true,
                bool fullCharacterSet = false, bool makeContours = false,
                float simplifyAmount = 0.3f, int dpi = 0);
  bool isLoaded() const;
  void setLineHeight(float height);
  float getLineHeight() const;
  // Width of the text's bounding box; 0 (with a report) when not loaded.
  float stringWidth(const std::string& text);
  float stringHeight(const std::string& text);
  // Draws on the baseline at (x, y), blending by source alpha for the text
  // and restoring the blending state afterwards.
  void drawString(const std::string& text, float x, float y);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
