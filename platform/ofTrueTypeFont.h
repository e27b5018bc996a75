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
  // reported on standard error and leaves the font unloaded. dpi 0 means
  // 72 dpi, where size is the em in pixels. The glyphs of bytes 32..126
  // (32..255 as Latin-1 with the full character set) are rasterised here;
  // the texture is made at the first draw, so no GL context is needed.
  // Contours are not built: nothing draws outlines.
  bool loadFont(const std::string& name, int size, bool antialiased = true, bool fullCharacterSet = false,
                bool makeContours = false, float simplifyAmount = 0.3f, int dpi = 0);
  bool isLoaded() const;
  void setLineHeight(float height);
  float getLineHeight() const;
  // Size of the bounding box of the text's inked glyphs as drawString lays
  // them out ('\n' included); 0 for no ink, 0 with a report when not loaded.
  float stringWidth(const std::string& text);
  float stringHeight(const std::string& text);
  // Draws on the baseline at (x, y), y down, in the current colour; '\n'
  // moves down by the line height. Blends by source alpha for the text and
  // restores the blending and texture state afterwards.
  void drawString(const std::string& text, float x, float y);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
