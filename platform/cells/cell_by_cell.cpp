/*
 * Draws a batch with fixed-function texturing, one cell at a time. The marked lattice cells go
 * first, then the loose images. Both pass through the same lambda, which unpacks texels into a
 * shared byte buffer, uploads that to a texture kept in GLObjects and draws a quad.
 */
#include <vector>

#include "composite.h"
#include "internal.h"

namespace ofCells {

// Without shaders, cell by cell: the steps of the three-pass drawing after
// its buffers (the three tinted layers made here and drawn multiplied), or
// the grey still as a grey texture in its colour.
void drawCellByCell(GLObjects& g, Batch& b) {
  std::vector<unsigned char> pixels;
  auto upload = [&](Texture& t, int w, int h, GLint internalFormat, GLenum format) {
    // A texture of another size is deleted and its record cleared before reserve sees it.
    if (t.id && (t.width != w || t.height != h)) {
      glDeleteTextures(1, &t.id);
      t = Texture{};
    }
    reserve(t, w, h, internalFormat, format, GL_UNSIGNED_BYTE, GL_LINEAR);
    // Rows are tightly packed: at GL's default alignment of 4, a 5 pixel RGB row of 15 bytes would
    // be read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels.data());
  };
  auto one = [&](const uint32_t* texels, size_t stride, int w, int h, float x, float y, float dw, float dh) {
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (b.key.still) {
      pixels.resize(static_cast<size_t>(w) * h);
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u)
          pixels[static_cast<size_t>(v) * w + u] =
              static_cast<unsigned char>(texels[static_cast<size_t>(v) * stride + u]);
      stillBlending(b.key);
      glColor4ub(GLubyte(b.key.tone.r), GLubyte(b.key.tone.g), GLubyte(b.key.tone.b), GLubyte(b.key.tone.a));
      upload(g.still, w, h, GL_LUMINANCE8, GL_LUMINANCE);
      ofInternal::texturedQuad(x, y, dw, dh);
    } else {
      glEnable(GL_BLEND);
      // Source times destination, so the three layers drawn in turn multiply into the target. The
      // alpha is multiplied in the same way, once per layer.
      glBlendFunc(GL_DST_COLOR, GL_ZERO);
      // The first texel's alpha stands for the whole cell.
      glColor4ub(255, 255, 255, static_cast<GLubyte>(texels[0] >> 24));
      pixels.resize(static_cast<size_t>(w) * h * 3);
      for (int k = 0; k < 3; ++k) {
        int tint[3] = {(b.key.tints[k] >> 16) & 0xff, (b.key.tints[k] >> 8) & 0xff, b.key.tints[k] & 0xff};
        for (int v = 0; v < h; ++v)
          for (int u = 0; u < w; ++u) {
            // Layer k's grey is in byte k of the texel. Tint 200 with grey 128 gives 200 + 28 =
            // 228.
            int grey = static_cast<int>((texels[static_cast<size_t>(v) * stride + u] >> (8 * k)) & 0xff);
            unsigned char* px = &pixels[(static_cast<size_t>(v) * w + u) * 3];
            for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<unsigned char>(tintedLayer(tint[ch], grey));
          }
        upload(g.layers[k], w, h, GL_RGB8, GL_RGB);
        ofInternal::texturedQuad(x, y, dw, dh);
      }
    }
    glDisable(GL_TEXTURE_2D);
  };
  if (b.any) {
    for (int r = b.minR; r <= b.maxR; ++r)
      for (int c = b.minC; c <= b.maxC; ++c) {
        // A spot whose mark is not the current generation holds no cell of this batch.
        if (b.taken[static_cast<size_t>(r) * b.spotsX + c] != b.generation) continue;
        const uint32_t* texels = b.latticeTexels.get() + static_cast<size_t>(r) * b.cellH * kSpan + size_t(c) * b.cellW;
        one(texels, kSpan, b.cellW, b.cellH, float(c * b.cellW), float(r * b.cellH), float(b.cellW), float(b.cellH));
      }
  }
  // Loose texels lie row after row without gaps, so the stride is the image's own width.
  for (const LooseImage& c : b.loose) one(&b.looseTexels[c.offset], size_t(c.w), c.w, c.h, c.x, c.y, c.drawW, c.drawH);
}

}  // namespace ofCells
