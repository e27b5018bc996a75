/*
 * Exercises ofTrueTypeFont in two stages: the measuring tests need only a data folder, while the
 * drawing tests render frames through ofAppTestRunner and check the pixels, partly against those
 * same measurements. Both fixtures point the global data path root at their own DataFolder before
 * a font is loaded, since fonts are named relative to it. A drawing test hangs callbacks on the
 * app, starts a runner, steps it by frames and reads the result back as a Picture. Where exact
 * pixel values matter, a small font file is built byte by byte, so its metrics and levels are
 * known beforehand. glew.h stays first because it must precede any header that pulls in gl.h.
 */
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "DrawingStage.h"
#include "Picture.h"
#include "TestSupport.h"
#include "ofGraphics.h"
#include "ofTrueTypeFont.h"
#include "ofUtils.h"

using testing_support::CaptureOutput;
using testing_support::countLines;
using testing_support::DataFolder;
using testing_support::DrawingStage;
using testing_support::Picture;
using testing_support::splitLines;

namespace {

const char* kFont = "akkurat-light-webfont.ttf";

// googletest makes a new fixture object for each test, so each one gets its own DataFolder and the
// files it writes there cannot reach another test.
class FontMeasure : public ::testing::Test {
 protected:
  void SetUp() override { ofSetDataPathRoot(data.path()); }
  DataFolder data;
};

// Loading rasterises everything up front; no GL context is involved.
TEST_F(FontMeasure, LoadsAndMeasuresWithoutAGLContext) {
  ofTrueTypeFont font;
  CaptureOutput capture;
  ASSERT_TRUE(font.loadFont(kFont, 55, true, true, true, 0.3f, 0));
  EXPECT_TRUE(font.isLoaded());
  EXPECT_GT(font.stringWidth("MIRA HOLLANDT"), 300);
  EXPECT_EQ(capture.err(), "");
}

// dpi 0 is 72 dpi: the size is the em in pixels, so a capital H stands
// about 0.73 of the size (the face's cap height), and 20 at 144 dpi is 40.
TEST_F(FontMeasure, SizeIsPixelsAtTheDefaultResolution) {
  // With 0.73 of the size as the cap height, size 55 gives about 40 pixels, inside the accepted
  // 35.75 to 44. The bounds are wide enough for rounding at size 20, where the range is 13 to 16.
  for (int size : {20, 55, 180}) {
    ofTrueTypeFont font;
    ASSERT_TRUE(font.loadFont(kFont, size, true, true, true, 0.3f, 0));
    float h = font.stringHeight("H");
    EXPECT_GT(h, 0.65f * size) << size;
    EXPECT_LT(h, 0.80f * size) << size;
  }
  ofTrueTypeFont at72, at144;
  ASSERT_TRUE(at72.loadFont(kFont, 40, true, true, true, 0.3f, 0));
  ASSERT_TRUE(at144.loadFont(kFont, 20, true, true, true, 0.3f, 144));
  // 20 units at 144 dpi are 20 * 144 / 72 = 40 pixels, so both fonts are rasterised at one size
  // and the measures must be equal, not merely close.
  EXPECT_EQ(at72.stringWidth("OSKAR VENTELL"), at144.stringWidth("OSKAR VENTELL"));
  EXPECT_EQ(at72.stringHeight("OSKAR VENTELL"), at144.stringHeight("OSKAR VENTELL"));
}

TEST_F(FontMeasure, BoundingBoxOfTheInk) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(kFont, 40, true, false));
  // Set after loading and to a round number, so that the two-line height below can be checked
  // exactly.
  font.setLineHeight(100);
  EXPECT_EQ(font.getLineHeight(), 100);
  EXPECT_EQ(font.stringWidth(""), 0);
  EXPECT_EQ(font.stringWidth("   "), 0);
  EXPECT_GT(font.stringWidth("AB"), font.stringWidth("A"));
  // A blank between adds its advance but no ink at the ends.
  EXPECT_GT(font.stringWidth("A A"), font.stringWidth("AA"));
  // The box starts at the first ink and ends at the last, so a leading blank shifts the letter
  // without widening the box and a trailing one has no effect.
  EXPECT_EQ(font.stringWidth(" A "), font.stringWidth("A"));
  // Lines stack by the line height; the box is the widest line.
  EXPECT_EQ(font.stringWidth("B\nBB"), font.stringWidth("BB"));
  // The box runs from the top of the first H to the foot of the second. The baselines are 100
  // apart, so the break adds exactly 100 whatever the letter's own height.
  EXPECT_EQ(font.stringHeight("H\nH"), 100 + font.stringHeight("H"));
}

TEST_F(FontMeasure, FullCharacterSetIsLatin1) {
  // Passed as a single byte. UTF-8 would spell the same letter with two bytes, C3 89, which is not
  // what this test measures.
  const std::string eAcute = "\xC9";  // Latin-1 capital E with acute
  ofTrueTypeFont ascii, latin1;
  ASSERT_TRUE(ascii.loadFont(kFont, 40, true, false));
  ASSERT_TRUE(latin1.loadFont(kFont, 40, true, true));
  // A character outside the loaded set measures as nothing. The fourth argument of loadFont is
  // what makes the difference between the two fonts.
  EXPECT_EQ(ascii.stringWidth(eAcute), 0);
  EXPECT_GT(latin1.stringWidth(eAcute), 0);
  // The accent rises above a plain E.
  EXPECT_GT(latin1.stringHeight(eAcute), latin1.stringHeight("E"));
  // Loading more characters must not change the measure of those in both sets.
  EXPECT_EQ(ascii.stringWidth("E"), latin1.stringWidth("E"));
}

struct BrokenFont {
  const char* name;
  std::string content;  // empty name in the folder: no file at all
  // This flag, not the content, decides whether a file exists: "Missing" and "Empty" both have
  // empty content, but only "Empty" gets a file, of zero bytes.
  bool create;
  const char* reason;
};

class FontFailure : public FontMeasure, public ::testing::WithParamInterface<BrokenFont> {};

TEST_P(FontFailure, ReportsAndStaysUnloaded) {
  const BrokenFont& c = GetParam();
  std::string path = data.file("broken.ttf");
  if (c.create) testing_support::writeFile(path, c.content);
  ofTrueTypeFont font;
  CaptureOutput capture;
  EXPECT_FALSE(font.loadFont("broken.ttf", 55, true, true, true, 0.3f, 0));
  EXPECT_FALSE(font.isLoaded());
  EXPECT_EQ(font.stringWidth("MIRA"), 0);
  EXPECT_EQ(font.stringHeight("MIRA"), 0);
  // Repeats the first measurement on purpose: each call on an unloaded font has to report,
  // including one made before with the same text.
  EXPECT_EQ(font.stringWidth("MIRA"), 0);
  capture.stop();
  EXPECT_EQ(capture.out(), "");
  auto lines = splitLines(capture.err());
  // One line from the failed load and one from each of the three measurements, 1 + 3 = 4, so an
  // extra message fails the test as well.
  ASSERT_EQ(lines.size(), 4u) << capture.err();
  EXPECT_EQ(lines[0], "OF: OF_LOG_ERROR: ofTrueTypeFont::loadFont - couldn't load font \"" + data.path() +
                          "/broken.ttf\": " + c.reason);
  EXPECT_EQ(countLines(lines, "OF: OF_LOG_ERROR: ofTrueTypeFont::getStringBoundingBox - font not allocated"), 3);
}

// Evaluated while the test parameters are built, before any fixture has set the data path root,
// hence the full path from MOSAIC_DATA_DIR. The cut at 2000 bytes keeps the start of the real
// file; a font shorter than that would come back whole and the case would no longer test
// truncation.
std::string truncatedFont() {
  std::string whole = testing_support::readFile(std::string(MOSAIC_DATA_DIR) + "/" + kFont);
  return whole.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FontFailure,
    ::testing::Values(BrokenFont{"Missing", "", false, "no such file or not readable"},
                      BrokenFont{"Empty", "", true, "not a font FreeType can read"},
                      BrokenFont{"Text", "this is not a font\n", true, "not a font FreeType can read"},
                      BrokenFont{"Truncated", truncatedFont(), true, "not a font FreeType can read"}),
    [](const ::testing::TestParamInfo<BrokenFont>& info) { return std::string(info.param.name); });

TEST_F(FontMeasure, FailedReloadLeavesTheFontUnloaded) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(kFont, 40));
  CaptureOutput capture;
  EXPECT_FALSE(font.loadFont("nothing-here.ttf", 40));
  // A failed load does not fall back on the font loaded before, yet the same object can be loaded
  // again afterwards.
  EXPECT_FALSE(font.isLoaded());
  EXPECT_EQ(font.stringWidth("A"), 0);
  EXPECT_EQ(font.loadFont(kFont, 40), true);
  EXPECT_GT(font.stringWidth("A"), 0);
}

TEST_F(FontMeasure, NonPositiveSizeIsReported) {
  ofTrueTypeFont font;
  CaptureOutput capture;
  // The file is the good one, so only the size can make this fail.
  EXPECT_FALSE(font.loadFont(kFont, 0));
  EXPECT_FALSE(font.isLoaded());
  capture.stop();
  EXPECT_NE(capture.err().find("size 0 is not positive"), std::string::npos) << capture.err();
}

// ---- fonts of embedded bitmaps ------------------------------------------------

// A font that holds only an embedded bitmap strike (EBLC/EBDT tables) of
// kStrikeSize pixels at bitDepth bits a pixel, with one glyph, 'A', of
// kGlyphW by kGlyphH pixels whose level at (c, r) is stripeLevel.
const int kStrikeSize = 16, kGlyphW = 9, kGlyphH = 5, kBearingX = 1, kBearingY = 5, kAdvance = 11;

// The factors make neighbouring pixels differ along rows and columns, so a shifted or misread
// pixel shows. At 4 bits, pixel (3, 1) has level (21 + 3) % 16 = 8. At 8 bits the sum never
// exceeds 8 * 7 + 4 * 3 = 68, so no wrap occurs.
int stripeLevel(int c, int r, int bitDepth) { return (c * 7 + r * 3) % (1 << bitDepth); }

// Appends integers with the high byte first, the byte order of font files, whatever the machine's
// own. Negative values come out in two's complement: u16(-200) writes FF 38.
struct Bytes {
  std::string b;
  void u8(int v) { b.push_back(static_cast<char>(v & 0xff)); }
  void u16(int v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(static_cast<int>(v >> 16));
    u16(static_cast<int>(v & 0xffff));
  }
  void zeros(int n) { b.append(static_cast<size_t>(n), '\0'); }
};

std::string bitmapOnlyFont(int bitDepth) {
  Bytes head;
  head.u32(0x00010000);
  head.u32(0x00010000);
  head.u32(0);           // checksum adjustment
  head.u32(0x5F0F3CF5);  // magic
  head.u16(0);           // flags
  head.u16(1000);        // units per em
  head.zeros(16);        // created, modified
  for (int v : {0, 0, 1000, 1000}) head.u16(v);
  head.u16(0);  // mac style
  head.u16(8);  // lowest readable size
  head.u16(2);
  head.u16(0);  // short offsets
  head.u16(0);

  Bytes hhea;
  hhea.u32(0x00010000);
  for (int v : {800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0}) hhea.u16(v);
  hhea.u16(2);  // horizontal metrics

  Bytes maxp;
  // Version 0.5 of this table carries nothing but the glyph count, which suits a font without
  // outlines.
  maxp.u32(0x00005000);
  maxp.u16(2);  // .notdef and 'A'

  Bytes hmtx;
  for (int v : {500, 0, 700, 0}) hmtx.u16(v);

  Bytes cmap;  // Windows Unicode, format 4: 'A' is glyph 1
  cmap.u16(0);
  cmap.u16(1);
  cmap.u16(3);
  cmap.u16(1);
  cmap.u32(12);
  // Two segments. The first covers only 0x41 with a delta of 1 - 0x41 = -64, so 'A' maps to 65 -
  // 64 = 1. The second is the closing segment the format demands: 0xFFFF plus 1 wraps to glyph 0.
  // The 16 values of two bytes make up the stated length of 32.
  for (int v : {4, 32, 0, 4, 4, 1, 0, 0x41, 0xFFFF, 0, 0x41, 0xFFFF, 1 - 0x41, 1, 0, 0}) cmap.u16(v);

  // The glyph: small metrics, then rows each padded to whole bytes.
  Bytes ebdt;
  ebdt.u32(0x00020000);
  for (int v : {kGlyphH, kGlyphW, kBearingX, kBearingY, kAdvance}) ebdt.u8(v);
  // Rounded up to whole bytes: 9 pixels take 2 bytes at 1 bit each, 3 at 2 bits, 5 at 4 bits and 9
  // at 8 bits.
  const int rowBytes = (kGlyphW * bitDepth + 7) / 8;
  for (int r = 0; r < kGlyphH; ++r) {
    std::vector<int> row(static_cast<size_t>(rowBytes), 0);
    for (int c = 0; c < kGlyphW; ++c) {
      const int bit = c * bitDepth;
      // The leftmost pixel sits in the highest bits of its byte. At 2 bits, pixel 5 starts at bit
      // 10, so it goes into byte 1, shifted left by 8 - 2 - 2 = 4. The depths used divide 8, so no
      // pixel straddles two bytes.
      row[static_cast<size_t>(bit / 8)] |= stripeLevel(c, r, bitDepth) << (8 - bitDepth - bit % 8);
    }
    for (int v : row) ebdt.u8(v);
  }
  // Metrics and rows without the table's 4-byte version: at 1 bit a pixel, 5 + 5 * 2 = 15.
  const int imageSize = static_cast<int>(ebdt.b.size()) - 4;

  Bytes eblc;
  eblc.u32(0x00020000);
  eblc.u32(1);   // one strike
  // Counted from the start of this table: 8 bytes of header and 48 of the strike's record. A field
  // added or dropped below shifts the array away from here.
  eblc.u32(56);  // its index subtable array
  // The subtable array's single entry, the subtable header and two 32-bit offsets, 8 bytes each.
  eblc.u32(8 + 8 + 8);
  eblc.u32(1);
  eblc.u32(0);
  for (int v : {kBearingY, kBearingY - kGlyphH, kGlyphW, 1, 0, 0, 0, 0, kBearingY, kBearingY - kGlyphH, 0, 0})
    eblc.u8(v);  // horizontal line metrics
  eblc.zeros(12);
  eblc.u16(1);
  eblc.u16(1);
  eblc.u8(kStrikeSize);
  eblc.u8(kStrikeSize);
  eblc.u8(bitDepth);
  eblc.u8(1);  // horizontal
  eblc.u16(1);
  eblc.u16(1);
  eblc.u32(8);
  eblc.u16(1);  // offsets of 32 bits
  eblc.u16(1);  // small metrics, byte-aligned rows
  // Where the glyph data begins in EBDT, just past its version. The two offsets that follow count
  // from here; the second marks the end of the only glyph, which is how its size is found.
  eblc.u32(4);
  eblc.u32(0);
  eblc.u32(static_cast<uint32_t>(imageSize));

  // In tag order with capitals before small letters, as the directory of a font file is sorted.
  const std::vector<std::pair<std::string, const Bytes*>> tables = {{"EBDT", &ebdt}, {"EBLC", &eblc}, {"cmap", &cmap},
                                                                    {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx},
                                                                    {"maxp", &maxp}};
  Bytes font;
  font.u32(0x00010000);
  font.u16(static_cast<int>(tables.size()));
  // Search hints derived from the seven tables: the largest power of two not above 7 is 4, giving
  // 4 * 16 = 64 and log2(4) = 2, and 7 * 16 - 64 = 48 is left over. Another table count needs
  // other values.
  for (int v : {64, 2, 48}) font.u16(v);
  // Table data starts after the 12-byte header and one 16-byte entry per table, 12 + 16 * 7 = 124.
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  std::string data;
  for (const auto& [tag, table] : tables) {
    font.b += tag;
    font.u32(0);
    font.u32(offset + static_cast<uint32_t>(data.size()));
    font.u32(static_cast<uint32_t>(table->b.size()));
    data += table->b;
    // Pads to a multiple of four so that the next table starts aligned; the outer modulo adds
    // nothing when the size already fits. The directory entry above keeps the unpadded length.
    data.append((4 - data.size() % 4) % 4, '\0');
  }
  return font.b + data;
}

class BitmapStrike : public FontMeasure, public ::testing::WithParamInterface<int> {};

// The strike's advance and ink, measured without a GL context.
TEST_P(BitmapStrike, LoadsAndMeasuresTheStrikesGlyph) {
  testing_support::writeFile(data.file("strike.ttf"), bitmapOnlyFont(GetParam()));
  ofTrueTypeFont font;
  CaptureOutput capture;
  // The font has no outlines to scale, so the size asked for must be the strike's own; with dpi 0
  // it is taken as pixels.
  ASSERT_TRUE(font.loadFont("strike.ttf", kStrikeSize, true, true, true, 0.3f, 0));
  EXPECT_EQ(font.stringWidth("A"), kGlyphW);
  EXPECT_EQ(font.stringHeight("A"), kGlyphH);
  // The second glyph starts one advance, 11, after the first and has 9 pixels of ink: 20 in all.
  // The left bearing is the same for both and drops out.
  EXPECT_EQ(font.stringWidth("AA"), kAdvance + kGlyphW);
  EXPECT_EQ(capture.err(), "");
}

INSTANTIATE_TEST_SUITE_P(BitDepths, BitmapStrike, ::testing::Values(1, 2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Bits"; });

// ---- drawing in a real GL context -------------------------------------------

class FontDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::requireDisplay();
    ofSetDataPathRoot(data.path());
    app.onSetup = [] { ofBackground(0, 0, 0); };
  }
  // The runner keeps working on the fixture's app, whose callbacks capture locals of the test by
  // reference. No frame may therefore be run once the test body has ended.
  std::unique_ptr<ofAppTestRunner> start(int w = 320, int h = 200) {
    ofTestRunnerOptions o;
    o.dataFolder = data.path();
    o.width = w;
    o.height = h;
    return std::make_unique<ofAppTestRunner>(&app, o);
  }
  DataFolder data;
  DrawingStage app;
};

// The font is loaded before any GL context exists; its texture is made at
// the first draw. The ink lands on the baseline, as wide as measured.
TEST_F(FontDrawing, InkMatchesTheMeasureOnTheBaseline) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(kFont, 40, true, true, true, 0.3f, 0));
  app.onDraw = [&] {
    ofSetColor(255, 0, 0);
    font.drawString("HIH", 10, 60);
  };
  auto runner = start();
  runner->frame();
  Picture pic(*runner, 320, 200);
  auto ink = pic.ink();
  ASSERT_TRUE(ink.any);
  EXPECT_NEAR(ink.width(), font.stringWidth("HIH"), 1);
  EXPECT_NEAR(ink.height(), font.stringHeight("HIH"), 1);
  EXPECT_EQ(ink.maxY, 59);  // capitals stand on the baseline
  EXPECT_GE(ink.minX, 10);
  EXPECT_LE(ink.minX, 14);
  EXPECT_EQ(pic.maxChannel(0), 255);
  EXPECT_EQ(pic.maxChannel(1), 0);
  EXPECT_EQ(pic.maxChannel(2), 0);
}

TEST_F(FontDrawing, ColourAlphaScalesTheText) {
  ofTrueTypeFont font;
  int alpha = 255;
  // Replaces the fixture's setup callback, so the black background has to be set again here.
  app.onSetup = [&] {
    ofBackground(0, 0, 0);
    font.loadFont(kFont, 40);
  };
  app.onDraw = [&] {
    ofSetColor(255, 255, 255, alpha);
    font.drawString("HIH", 10, 60);
  };
  auto runner = start();
  for (int a : {255, 128, 0}) {
    // onDraw holds alpha by reference, so the next frame uses the new value without a new runner.
    // White at alpha 128 over black leaves 128 in each channel.
    alpha = a;
    runner->frame();
    Picture pic(*runner, 320, 200);
    EXPECT_NEAR(pic.maxChannel(1), a, 1) << a;
  }
}

struct BlendState {
  const char* name;
  bool enabled;
  GLenum src, dst;
};

class FontBlending : public FontDrawing, public ::testing::WithParamInterface<BlendState> {};

// The text blends by source alpha whatever was set before, and the earlier
// state is back afterwards.
TEST_P(FontBlending, RestoresTheBlendingState) {
  const BlendState& s = GetParam();
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(kFont, 40));
  GLint after[4] = {0, 0, 0, 0};
  // The texture flag and the binding below start at values the checks reject, so a draw callback
  // that never ran cannot pass.
  GLboolean enabledAfter = GL_FALSE, textureAfter = GL_TRUE;
  GLint bindingAfter = -1;
  app.onDraw = [&] {
    if (s.enabled)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFunc(s.src, s.dst);
    ofSetColor(255, 255, 255, 128);
    font.drawString("HIH", 10, 60);
    // Read inside the callback straight after drawString, before anything later in the frame can
    // change the state.
    enabledAfter = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &after[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &after[1]);
    // glBlendFunc sets the colour and alpha factors together, but GL stores them separately, so
    // each pair is checked.
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &after[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &after[3]);
    textureAfter = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bindingAfter);
  };
  auto runner = start();
  runner->frame();
  EXPECT_EQ(enabledAfter, s.enabled ? GL_TRUE : GL_FALSE);
  EXPECT_EQ(after[0], static_cast<GLint>(s.src));
  EXPECT_EQ(after[1], static_cast<GLint>(s.dst));
  EXPECT_EQ(after[2], static_cast<GLint>(s.src));
  EXPECT_EQ(after[3], static_cast<GLint>(s.dst));
  EXPECT_EQ(textureAfter, GL_FALSE);
  EXPECT_EQ(bindingAfter, 0);
  Picture pic(*runner, 320, 200);
  // The multiply state left in force would give 0 on the black background. The additive one also
  // gives 128 there, so in that case only the state checks can tell.
  EXPECT_NEAR(pic.maxChannel(0), 128, 1);
}

INSTANTIATE_TEST_SUITE_P(States, FontBlending,
                         ::testing::Values(BlendState{"Off", false, GL_ONE, GL_ZERO},
                                           BlendState{"Multiply", true, GL_DST_COLOR, GL_ZERO},
                                           BlendState{"Additive", true, GL_SRC_ALPHA, GL_ONE}),
                         [](const ::testing::TestParamInfo<BlendState>& info) { return std::string(info.param.name); });

TEST_F(FontDrawing, LineBreakMovesDownByTheLineHeight) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(kFont, 30));
  font.setLineHeight(90);
  app.onDraw = [&] {
    ofSetColor(255, 255, 255);
    font.drawString("H\nH", 10, 50);
  };
  auto runner = start();
  runner->frame();
  Picture pic(*runner, 320, 200);
  // The baselines are at 50 and 50 + 90 = 140 and a capital at size 30 is about 22 pixels tall, so
  // row 70 falls in the gap between the lines.
  auto first = pic.ink(0, 70), second = pic.ink(70);
  ASSERT_TRUE(first.any);
  ASSERT_TRUE(second.any);
  EXPECT_EQ(first.maxY, 49);
  EXPECT_EQ(second.maxY, 139);
  EXPECT_EQ(second.minY - first.minY, 90);
  EXPECT_EQ(second.minX, first.minX);
}

// Under a scale the quads scale with everything else.
TEST_F(FontDrawing, DrawsUnderTheScale) {
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont(kFont, 30));
  app.onDraw = [&] {
    ofScale(2, 2, 2);
    ofSetColor(255, 255, 255);
    font.drawString("HIH", 10, 40);
  };
  auto runner = start();
  runner->frame();
  Picture pic(*runner, 320, 200);
  auto ink = pic.ink();
  ASSERT_TRUE(ink.any);
  EXPECT_NEAR(ink.width(), 2 * font.stringWidth("HIH"), 2);
  // The scale moves the baseline from 40 to 80, which makes 79 the last inked row.
  EXPECT_NEAR(ink.maxY, 79, 1);
}

TEST_F(FontDrawing, UnloadedFontDrawsNothingAndReportsEachCall) {
  ofTrueTypeFont font;
  app.onDraw = [&] {
    ofSetColor(255, 255, 255);
    font.drawString("HIH", 10, 60);
    font.drawString("HIH", 10, 120);
  };
  auto runner = start();
  CaptureOutput capture;
  runner->frame(3);
  capture.stop();
  // Two calls in each of three frames: the report is not limited to the first failure.
  EXPECT_EQ(countLines(splitLines(capture.err()), "OF: OF_LOG_ERROR: ofTrueTypeFont::drawString - font not allocated"),
            6);
  Picture pic(*runner, 320, 200);
  EXPECT_FALSE(pic.ink().any);
}

class BitmapStrikeDrawing : public FontDrawing, public ::testing::WithParamInterface<int> {};

// Every level of the strike's glyph comes out as its share of full
// coverage, in its own pixel, whatever the bits a pixel.
TEST_P(BitmapStrikeDrawing, EveryPixelHasItsLevelsCoverage) {
  const int bitDepth = GetParam();
  testing_support::writeFile(data.file("strike.ttf"), bitmapOnlyFont(bitDepth));
  ofTrueTypeFont font;
  ASSERT_TRUE(font.loadFont("strike.ttf", kStrikeSize, true, true, true, 0.3f, 0));
  app.onDraw = [&] {
    ofSetColor(255, 255, 255);
    font.drawString("A", 10, 60);
  };
  auto runner = start();
  runner->frame();
  Picture pic(*runner, 320, 200);
  // The baseline at 60 less a bearing of 5 puts the glyph's top row at 55 and its last at 59; its
  // left column is 10 + 1 = 11.
  const int left = 10 + kBearingX, top = 60 - kBearingY, levels = (1 << bitDepth) - 1;
  for (int r = 0; r < kGlyphH; ++r)
    for (int c = 0; c < kGlyphW; ++c) {
      // Scales the level so that the highest one is full white: level 8 at 4 bits becomes 8 * 255
      // / 15 = 136, and at 8 bits the level stands as it is.
      const int want = stripeLevel(c, r, bitDepth) * 255 / levels;
      EXPECT_NEAR(pic.at(left + c, top + r)[1], want, 1) << "glyph pixel (" << c << ", " << r << ")";
    }
  auto ink = pic.ink();
  // Only the outside is bounded, since the glyph's edge pixels may be faint: at 8 bits its left
  // column reaches no more than level 12.
  EXPECT_GE(ink.minX, left);
  EXPECT_LE(ink.maxX, left + kGlyphW - 1);
  EXPECT_GE(ink.minY, top);
  EXPECT_LE(ink.maxY, top + kGlyphH - 1);
}

INSTANTIATE_TEST_SUITE_P(BitDepths, BitmapStrikeDrawing, ::testing::Values(1, 2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Bits"; });

}  // namespace
