/*
 * Turns a font file into one alpha atlas and draws strings from it with fixed-pipeline quads.
 * loadFont runs rasterise, shuts FreeType down, then runs pack, which moves the glyphs' coverage
 * into the atlas. drawString uploads that atlas through ensureTexture when no texture exists yet.
 * Measuring and drawing both walk the text through layout, so a measured box matches the drawn
 * quads. drawString reads the blending and texture state before changing it and puts it back at
 * the end.
 */
#include "ofTrueTypeFont.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "ofAppInternal.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofUtils.h"

namespace {

// Resolution when loadFont is given dpi 0: at 72 dpi a size in points is a
// size in pixels, so size 55 gives an em of 55 pixels.
const int kDefaultDpi = 72;
// Empty texels around each glyph, so linear filtering under a scale never
// picks up a neighbour.
const int kPad = 1;
// Lower bytes never get a glyph: layout handles '\n' itself and passes over the rest.
const int kFirstChar = 32;

// Sizes and offsets are in pixels. A glyph can be present with no bitmap, as a space is: it then
// moves the pen but takes no room in the atlas.
struct Glyph {
  bool present = false;
  float advance = 0;
  int left = 0, top = 0;  // bitmap offset from the pen, top positive upwards
  int width = 0, height = 0;
  int atlasX = 0, atlasY = 0;
  std::vector<uint8_t> coverage;  // width * height, only until packed
};

// The edges mean nothing until ink is true.
struct Box {
  bool ink = false;
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Text in a colour of alpha 0, blended by source alpha in the fixed
// pipeline, keeps every pixel as it was: a faded-out label costs nothing.
bool leavesPixelsAsTheyAre() {
  // GL_FRAMEBUFFER_SRGB is core from GL 3.0, so an older context skips the shortcut and draws.
  if (!GLEW_VERSION_3_0) return false;
  GLfloat colour[4] = {1, 1, 1, 1};
  glGetFloatv(GL_CURRENT_COLOR, colour);
  if (colour[3] != 0) return false;
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  // A shader may ignore the current colour, a logic op replaces blending, and depth or stencil
  // tests can write their buffers even where the colour stays. With sRGB on, the stored colour is
  // decoded and encoded again.
  return program == 0 && !glIsEnabled(GL_COLOR_LOGIC_OP) && !glIsEnabled(GL_DEPTH_TEST) &&
         !glIsEnabled(GL_STENCIL_TEST) && !glIsEnabled(GL_FRAMEBUFFER_SRGB);
}

}  // namespace

struct ofTrueTypeFont::Impl {
  bool loaded = false;
  float lineHeight = 0;
  int lastChar = 0;
  // Indexed directly by byte value, which is why there are 256 slots although those below
  // kFirstChar stay empty.
  Glyph glyphs[256];
  std::vector<uint8_t> atlas;
  int atlasWidth = 0, atlasHeight = 0;
  GLuint texture = 0;
  // Set when the atlas is too large for this GL, so that the error is logged once and not at each
  // draw.
  bool textureFailed = false;

  ~Impl() { releaseTexture(); }

  void releaseTexture() {
    if (texture && ofGLContextAlive()) glDeleteTextures(1, &texture);
    texture = 0;
    textureFailed = false;
  }

  const Glyph* glyph(unsigned char c) const {
    // Before a load lastChar is 0, so no byte passes this test.
    if (c < kFirstChar || c > lastChar || !glyphs[c].present) return nullptr;
    return &glyphs[c];
  }

  // Walks the text as drawString lays it out, handing each inked glyph's
  // quad to visit.
  template <class F>
  void layout(const std::string& text, float x, float y, F visit) const {
    float penX = x, penY = y;
    for (char ch : text) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c == '\n') {
        penX = x;
        penY += lineHeight;
        continue;
      }
      const Glyph* g = glyph(c);
      // A byte with no glyph leaves no gap: the pen stays where it is.
      if (!g) continue;
      // The quad's corner is its top left, y growing downwards. With the pen at (10, 50), left 2
      // and top 12, it lands at (12, 38).
      if (g->width > 0 && g->height > 0) visit(*g, penX + g->left, penY - g->top);
      penX += g->advance;
    }
  }

  Box box(const std::string& text) const {
    Box b;
    layout(text, 0, 0, [&](const Glyph& g, float qx, float qy) {
      float r = qx + g.width, bottom = qy + g.height;
      // The first quad replaces the box instead of extending it; otherwise the origin would count
      // as ink. One glyph with left 2 and width 8 gives 2 to 10, a width of 8.
      if (!b.ink) {
        b = {true, qx, qy, r, bottom};
        return;
      }
      b.minX = std::min(b.minX, qx);
      b.minY = std::min(b.minY, qy);
      b.maxX = std::max(b.maxX, r);
      b.maxY = std::max(b.maxY, bottom);
    });
    return b;
  }

  void rasterise(FT_Face face, bool antialiased) {
    for (int c = kFirstChar; c <= lastChar; ++c) {
      Glyph& g = glyphs[c];
      g = Glyph{};
      FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
      // FreeType returns index 0 for a character the font lacks. The slot stays not present, so no
      // replacement box is drawn.
      if (index == 0) continue;
      FT_Int32 flags = antialiased ? FT_LOAD_DEFAULT : FT_LOAD_TARGET_MONO;
      if (FT_Load_Glyph(face, index, flags)) continue;
      FT_GlyphSlot slot = face->glyph;
      if (FT_Render_Glyph(slot, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO)) continue;
      // A glyph that is not 8-bit grey (a mono rendering, or a font's own
      // bitmaps of 1, 2 or 4 bits a pixel or in colour) is made 8 bits a
      // pixel first, with levels from 0 to num_grays - 1.
      FT_Bitmap converted;
      // Initialised even for grey bitmaps, because FT_Bitmap_Done below runs on both paths and
      // needs a valid, possibly empty, bitmap.
      FT_Bitmap_Init(&converted);
      const bool grey = slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
      if (!grey && FT_Bitmap_Convert(slot->library, &slot->bitmap, &converted, 1)) {
        FT_Bitmap_Done(slot->library, &converted);
        continue;
      }
      const FT_Bitmap& bm = grey ? slot->bitmap : converted;
      // The highest level in the bitmap, scaled to 255 below. A mono glyph has 2 levels, so top is
      // 1 and 1 becomes 255; with 4 levels top is 3 and 2 becomes 170.
      const int top = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
      g.present = true;
      // FreeType gives the advance in 64ths of a pixel: 640 is 10 pixels.
      g.advance = static_cast<float>(slot->advance.x) / 64.f;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = static_cast<int>(bm.width);
      g.height = static_cast<int>(bm.rows);
      g.coverage.assign(static_cast<size_t>(g.width) * g.height, 0);
      int pitch = std::abs(bm.pitch);
      for (int row = 0; row < g.height; ++row) {
        // A negative pitch means the buffer holds the bottom row first.
        const unsigned char* src = bm.buffer + static_cast<size_t>(pitch) * (bm.pitch >= 0 ? row : g.height - 1 - row);
        uint8_t* dst = g.coverage.data() + static_cast<size_t>(row) * g.width;
        for (int col = 0; col < g.width; ++col) dst[col] = static_cast<uint8_t>(src[col] * 255 / top);
      }
      FT_Bitmap_Done(slot->library, &converted);
    }
  }

  // Shelf packing, tallest glyphs first, into one atlas a power of two wide.
  void pack() {
    std::vector<int> order;
    long area = 0;
    int widest = 0;
    for (int c = kFirstChar; c <= lastChar; ++c) {
      const Glyph& g = glyphs[c];
      if (!g.present || g.width == 0 || g.height == 0) continue;
      order.push_back(c);
      area += static_cast<long>(g.width + 2 * kPad) * (g.height + 2 * kPad);
      widest = std::max(widest, g.width + 2 * kPad);
    }
    // Similar heights share a shelf, which wastes little room. The stable sort keeps byte order
    // among equals, so the same glyphs pack the same way each time.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return glyphs[a].height > glyphs[b].height; });
    // Doubles until the widest padded glyph fits and a square of this width would hold the total
    // area. With widest 40 and area 5000, 64 is too small (4096), so the width is 128. The height
    // is not bounded by this, as shelves leave gaps.
    int width = 1;
    while (width < widest || static_cast<long>(width) * width < area) width *= 2;
    int x = 0, y = 0, shelf = 0;
    for (int c : order) {
      Glyph& g = glyphs[c];
      int w = g.width + 2 * kPad, h = g.height + 2 * kPad;
      // Starts a new shelf below the tallest glyph of the current one: in a width of 64, x 50 and
      // w 20 would reach 70. An empty shelf takes any glyph, since width is at least widest.
      if (x + w > width) {
        x = 0;
        y += shelf;
        shelf = 0;
      }
      // Points at the ink itself, past the padding, so the texture coordinates leave the border
      // out.
      g.atlasX = x + kPad;
      g.atlasY = y + kPad;
      x += w;
      shelf = std::max(shelf, h);
    }
    atlasWidth = order.empty() ? 0 : width;
    atlasHeight = order.empty() ? 0 : y + shelf;
    // The zero fill is what makes the padding transparent; only ink is copied over it.
    atlas.assign(static_cast<size_t>(atlasWidth) * atlasHeight, 0);
    for (int c : order) {
      Glyph& g = glyphs[c];
      for (int row = 0; row < g.height; ++row)
        std::copy_n(g.coverage.data() + static_cast<size_t>(row) * g.width, g.width,
                    atlas.data() + static_cast<size_t>(g.atlasY + row) * atlasWidth + g.atlasX);
      g.coverage.clear();
      g.coverage.shrink_to_fit();
    }
  }

  bool ensureTexture() {
    if (texture) return true;
    // An atlas is empty before a load and when no glyph has ink; there is then nothing to upload.
    if (textureFailed || atlas.empty()) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (atlasWidth > maxSize || atlasHeight > maxSize) {
      textureFailed = true;
      ofLogError("ofTrueTypeFont::drawString - glyph atlas of " + std::to_string(atlasWidth) + "x" +
                 std::to_string(atlasHeight) + " is larger than this GL allows");
      return false;
    }
    GLint previousBinding = 0, previousAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousBinding);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Atlas rows have no gap, so a caller's larger alignment would make GL skip bytes between
    // narrow rows and shear the glyphs.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // An alpha-only texture leaves red, green and blue to the current colour under GL_MODULATE.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlasWidth, atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE, atlas.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousBinding));
    return true;
  }
};

ofTrueTypeFont::ofTrueTypeFont() : impl_(std::make_unique<Impl>()) {}
ofTrueTypeFont::~ofTrueTypeFont() = default;

bool ofTrueTypeFont::loadFont(const std::string& name, int size, bool antialiased, bool fullCharacterSet,
                              bool makeContours, float simplifyAmount, int dpi) {
  // Contours are never asked for by anyone here, so only the bitmaps are built.
  (void)makeContours;
  (void)simplifyAmount;
  // Replaced before anything can fail, so a failed reload leaves no old glyphs behind. A line
  // height set by the caller is lost too.
  impl_ = std::make_unique<Impl>();
  std::string path = ofToDataPath(name);
  std::string failure = "ofTrueTypeFont::loadFont - couldn't load font \"" + path + "\": ";

  if (!std::ifstream(path, std::ios::binary).good()) {
    ofLogError(failure + "no such file or not readable");
    return false;
  }
  if (size <= 0) {
    ofLogError(failure + "size " + std::to_string(size) + " is not positive");
    return false;
  }
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) {
    ofLogError(failure + "FreeType did not start");
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face)) {
    FT_Done_FreeType(library);
    ofLogError(failure + "not a font FreeType can read");
    return false;
  }
  FT_UInt resolution = static_cast<FT_UInt>(dpi > 0 ? dpi : kDefaultDpi);
  // The size goes in as 64ths of a point. Size 55 is 3520: 55 pixels at 72 dpi, about 73.3 at 96.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size) * 64, resolution, resolution)) {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    ofLogError(failure + "size " + std::to_string(size) + " cannot be set");
    return false;
  }
  impl_->lastChar = fullCharacterSet ? 255 : 126;
  impl_->lineHeight = static_cast<float>(face->size->metrics.height) / 64.f;
  impl_->rasterise(face, antialiased);
  // The face goes before the library that owns it. rasterise has copied each bitmap, so pack needs
  // neither.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  impl_->pack();
  impl_->loaded = true;
  return true;
}

bool ofTrueTypeFont::isLoaded() const { return impl_->loaded; }

void ofTrueTypeFont::setLineHeight(float height) { impl_->lineHeight = height; }

float ofTrueTypeFont::getLineHeight() const { return impl_->lineHeight; }

float ofTrueTypeFont::stringWidth(const std::string& text) {
  if (!impl_->loaded) {
    ofLogError("ofTrueTypeFont::getStringBoundingBox - font not allocated");
    return 0;
  }
  Box b = impl_->box(text);
  // Ink only: leading and trailing spaces add nothing, so this can be less than the distance the
  // pen moves.
  return b.ink ? b.maxX - b.minX : 0;
}

float ofTrueTypeFont::stringHeight(const std::string& text) {
  if (!impl_->loaded) {
    ofLogError("ofTrueTypeFont::getStringBoundingBox - font not allocated");
    return 0;
  }
  Box b = impl_->box(text);
  return b.ink ? b.maxY - b.minY : 0;
}

void ofTrueTypeFont::drawString(const std::string& text, float x, float y) {
  if (!impl_->loaded) {
    ofLogError("ofTrueTypeFont::drawString - font not allocated");
    return;
  }
  if (!ofGLContextAlive() || !impl_->ensureTexture()) return;
  ofFlushDeferredDrawing();
  if (leavesPixelsAsTheyAre()) return;

  ofInternal::Blending blending;
  ofInternal::readBlending(blending);
  GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
  GLint binding = 0, envMode = GL_MODULATE;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);

  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, impl_->texture);
  // The current colour tints the glyphs and scales their coverage.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  const float aw = static_cast<float>(impl_->atlasWidth), ah = static_cast<float>(impl_->atlasHeight);
  // Between glBegin and glEnd GL accepts little more than vertex calls, so all state is set before
  // and the visitor below only emits corners.
  glBegin(GL_QUADS);
  impl_->layout(text, x, y, [&](const Glyph& g, float qx, float qy) {
    // Texel edges as fractions of the atlas: a glyph 10 wide at atlasX 1 in a width of 128 spans
    // 1/128 to 11/128. Atlas row 0 of a glyph is its top, so t0 goes with the smaller y.
    float s0 = g.atlasX / aw, t0 = g.atlasY / ah;
    float s1 = (g.atlasX + g.width) / aw, t1 = (g.atlasY + g.height) / ah;
    float qw = static_cast<float>(g.width), qh = static_cast<float>(g.height);
    glTexCoord2f(s0, t0);
    glVertex2f(qx, qy);
    glTexCoord2f(s1, t0);
    glVertex2f(qx + qw, qy);
    glTexCoord2f(s1, t1);
    glVertex2f(qx + qw, qy + qh);
    glTexCoord2f(s0, t1);
    glVertex2f(qx, qy + qh);
  });
  glEnd();

  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(binding));
  if (!textured) glDisable(GL_TEXTURE_2D);
  ofInternal::applyBlending(blending);
}
