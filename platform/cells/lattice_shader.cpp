#include <algorithm>
#include <cmath>

#include "composite.h"
#include "internal.h"
#include "lattice_geometry.h"

namespace ofCells {

void gatherLattice(Batch& b) {
  const int w = b.cellW, h = b.cellH;
  const QueuedImage* images = b.images.data();
  uint32_t* lattice = b.latticeTexels.get();
  const int spotsX = b.spotsX;
  size_t grain = std::max<size_t>(1, 16384 / (static_cast<size_t>(w) * h));
  workers().run(b.images.size(), grain, [=](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (i + 8 < end)
        for (const unsigned char* p : images[i + 8].grey) __builtin_prefetch(p);
      const QueuedImage& c = images[i];
      int r = static_cast<int>(c.spot) / spotsX, col = static_cast<int>(c.spot) % spotsX;
      packImage(lattice + static_cast<size_t>(r) * h * kSpan + static_cast<size_t>(col) * w, kSpan, c, w, h);
    }
  });
  // Spots of the box that no cell took: white multiplies by nothing, and a
  // still's shader leaves out what has no alpha. Each cell took a spot of
  // its own, so as many cells as spots leave none.
  if (b.images.size() == static_cast<size_t>(b.maxC - b.minC + 1) * static_cast<size_t>(b.maxR - b.minR + 1)) return;
  const uint32_t none = b.key.still ? 0u : 0xffffffffu;
  for (int r = b.minR; r <= b.maxR; ++r)
    for (int c = b.minC; c <= b.maxC; ++c) {
      if (b.taken[static_cast<size_t>(r) * b.spotsX + c] == b.generation) continue;
      for (int v = 0; v < h; ++v) {
        uint32_t* row = lattice + (static_cast<size_t>(r) * h + v) * kSpan + static_cast<size_t>(c) * w;
        std::fill(row, row + w, none);
      }
    }
}

namespace {

void uploadLattice(GLObjects& g, const Batch& b, int boxW, int boxH) {
  glActiveTexture(GL_TEXTURE0);
  reserve(g.latticeTexture, boxW, boxH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, kSpan);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, b.minC * b.cellW);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, b.minR * b.cellH);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, boxW, boxH, GL_RGBA, GL_UNSIGNED_BYTE, b.latticeTexels.get());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

}  // namespace

void drawLattice(GLObjects& g, Batch& b, const ofColor* under) {
  const int w = b.cellW, h = b.cellH;
  const int boxW = (b.maxC - b.minC + 1) * w, boxH = (b.maxR - b.minR + 1) * h;
  AxisMaps m;
  if (!currentAxisMaps(m)) {
    uploadLattice(g, b, boxW, boxH);
    // Rotated or sheared: each cell a quad of its own.
    std::vector<Quad> quads;
    for (int r = b.minR; r <= b.maxR; ++r)
      for (int c = b.minC; c <= b.maxC; ++c) {
        if (b.taken[static_cast<size_t>(r) * b.spotsX + c] != b.generation) continue;
        quads.push_back({float(c * w), float(r * h), float(w), float(h), float((c - b.minC) * w),
                         float((r - b.minR) * h), float(w), float(h)});
      }
    drawQuads(g, quads, g.latticeTexture, b.key, true, under);
    return;
  }
  // Window pixels the box can reach, within the viewport.
  double x0 = m.ax * (b.minC * w) + m.bx, x1 = m.ax * ((b.maxC + 1) * w) + m.bx;
  double y0 = m.ay * (b.minR * h) + m.by, y1 = m.ay * ((b.maxR + 1) * h) + m.by;
  int firstX = static_cast<int>(std::max(std::floor(std::min(x0, x1)), m.viewport[0]));
  int endX = static_cast<int>(std::min(std::ceil(std::max(x0, x1)), m.viewport[0] + m.viewport[2]));
  int firstY = static_cast<int>(std::max(std::floor(std::min(y0, y1)), m.viewport[1]));
  int endY = static_cast<int>(std::min(std::ceil(std::max(y0, y1)), m.viewport[1] + m.viewport[3]));
  if (endX <= firstX || endY <= firstY) return;
  const bool exact = pixelExact(m);
  uploadLattice(g, b, boxW, boxH);
  std::vector<float>& columns = g.scratch.axisColumns;
  std::vector<float>& rows = g.scratch.axisRows;
  axisTable(columns, firstX, endX - firstX, m.ax, m.bx, w, b.minC, b.maxC, g.xLowInclusive, exact,
            g.latticeTexture.width);
  axisTable(rows, firstY, endY - firstY, m.ay, m.by, h, b.minR, b.maxR, g.yLowInclusive, exact,
            g.latticeTexture.height);

  glActiveTexture(GL_TEXTURE1);
  reserve(g.columns, endX - firstX, 1, GL_RG32F, GL_RG, GL_FLOAT, GL_NEAREST);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, endX - firstX, 1, GL_RG, GL_FLOAT, columns.data());
  glActiveTexture(GL_TEXTURE2);
  reserve(g.rows, endY - firstY, 1, GL_RG32F, GL_RG, GL_FLOAT, GL_NEAREST);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, endY - firstY, 1, GL_RG, GL_FLOAT, rows.data());
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, g.latticeTexture.id);

  const bool white = under && under->r == 255 && under->g == 255 && under->b == 255 && under->a == 255;
  // The grid at rest in a window of the frame's size, over the white ground:
  // the case of every frame, with the least to compute.
  const Program& p = b.key.still ? (exact ? g.stillExact : g.stillFiltered)
                     : exact     ? (white ? g.exactOverWhite : g.exact)
                                 : g.filtered;
  glUseProgram(p.id);
  glUniform1i(p.atlas, 0);
  glUniform1i(p.columns, 1);
  glUniform1i(p.rows, 2);
  glUniform4f(p.lut, float(firstX), float(firstY), 1.0f / g.columns.width, 1.0f / g.rows.width);
  if (!exact) glUniform2f(p.cellSize, float(w), float(h));
  setKey(p, b.key);
  const float x0f = float(b.minC * w), y0f = float(b.minR * h), x1f = float((b.maxC + 1) * w),
              y1f = float((b.maxR + 1) * h);
  if (b.key.still) {
    // Spots that no cell took are left out by the shader.
    stillBlending(b.key);
    drawQuad(x0f, y0f, x1f, y1f);
    return;
  }
  if (under) {
    // Spots of the box that no cell took keep the colour: white texels over it
    // multiply to nothing.
    glDisable(GL_BLEND);
    glUniform1i(p.mode, 0);
    glUniform4f(p.under, float(under->r), float(under->g), float(under->b), float(under->a));
    drawQuad(x0f, y0f, x1f, y1f);
    return;
  }
  // The cells of a lattice do not overlap: layer by layer over all of them.
  glEnable(GL_BLEND);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  for (int layer = 1; layer <= 3; ++layer) {
    glUniform1i(p.mode, layer);
    drawQuad(x0f, y0f, x1f, y1f);
  }
}

}  // namespace ofCells
