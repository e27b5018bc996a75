#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "composite.h"
#include "internal.h"
#include "lattice_geometry.h"

namespace ofCells {

namespace {

// A still's blending that writes it outright over any target: none, or a
// sum whose factors take all of the still and none of the target.
bool stillWritesOutright(const BatchKey& key) {
  const ofInternal::Blending& b = key.blending;
  if (!b.enabled) return true;
  if (b.equationRGB != GL_FUNC_ADD || b.equationAlpha != GL_FUNC_ADD) return false;
  const bool opaque = key.tone.a == 255;
  auto all = [&](unsigned f) { return f == GL_ONE || (opaque && f == GL_SRC_ALPHA); };
  auto none = [&](unsigned f) { return f == GL_ZERO || (opaque && f == GL_ONE_MINUS_SRC_ALPHA); };
  return all(b.srcRGB) && all(b.srcAlpha) && none(b.dstRGB) && none(b.dstAlpha);
}

// A copy into the draw framebuffer lands as a quad drawn without blending
// would: no test, mask or stipple in a fragment's way, one sample a pixel,
// 8-bit channels.
bool copyLandsAsDrawn() {
  const GLenum tests[] = {GL_DEPTH_TEST, GL_STENCIL_TEST,    GL_ALPHA_TEST,       GL_COLOR_LOGIC_OP,
                          GL_CULL_FACE,  GL_POLYGON_STIPPLE, GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};
  for (GLenum t : tests)
    if (glIsEnabled(t)) return false;
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (!mask[0] || !mask[1] || !mask[2] || !mask[3]) return false;
  GLint mode[2] = {0, 0}, samples = 1, bits[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_POLYGON_MODE, mode);
  glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
  glGetIntegerv(GL_RED_BITS, &bits[0]);
  glGetIntegerv(GL_GREEN_BITS, &bits[1]);
  glGetIntegerv(GL_BLUE_BITS, &bits[2]);
  glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
  return mode[0] == GL_FILL && mode[1] == GL_FILL && samples == 0 && bits[0] == 8 && bits[1] == 8 && bits[2] == 8 &&
         (bits[3] == 8 || bits[3] == 0);
}

}  // namespace

// The lattice at one window pixel per texel over a target that holds under
// alone, which the copy of pixels into the target can draw: the grid at
// rest over the frame's clear, every frame of the installation.
// Cells narrower than a pass of the pixel loop are left to the shaders.
bool latticeComputableOnCpu(const Batch& b, AxisMaps& m) {
  return b.cellW >= 16 && currentAxisMaps(m) && pixelExact(m) && (!b.key.still || stillWritesOutright(b.key)) &&
         copyLandsAsDrawn();
}

// Its pixels worked out here, straight from the cells' frames, and copied
// into the window.
void drawLatticeComputedOnCpu(GLObjects& g, const Batch& b, const AxisMaps& m, const ofColor& under) {
  const int w = b.cellW, h = b.cellH;
  // The pixels whose centres the box holds: its edges, snapped as the
  // rasteriser snaps them, fall on pixel edges.
  auto span = [](double e0, double e1, double start, double size, int& first, int& end) {
    first = static_cast<int>(std::max(std::nearbyint(std::min(e0, e1)), start));
    end = static_cast<int>(std::min(std::nearbyint(std::max(e0, e1)), start + size));
  };
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  span(m.ax * (b.minC * w) + m.bx, m.ax * ((b.maxC + 1) * w) + m.bx, m.viewport[0], m.viewport[2], x0, x1);
  span(m.ay * (b.minR * h) + m.by, m.ay * ((b.maxR + 1) * h) + m.by, m.viewport[1], m.viewport[3], y0, y1);
  // While the frame's clear is still to come, the pixels around the box
  // are written too, in its colour, and the clear is left out.
  int ox0 = x0, ox1 = x1, oy0 = y0, oy1 = y1, targetW = 0, targetH = 0;
  if (ofInternal::clearCoverable(targetW, targetH)) {
    ox0 = oy0 = 0;
    ox1 = targetW;
    oy1 = targetH;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, targetW);
    y1 = std::min(y1, targetH);
    // A box outside the target leaves it all to the clear's colour.
    if (x1 <= x0 || y1 <= y0) x0 = x1 = y0 = y1 = 0;
  }
  if (ox1 <= ox0 || oy1 <= oy0) return;
  const int nx = std::max(0, x1 - x0), ny = std::max(0, y1 - y0), outW = ox1 - ox0, outH = oy1 - oy0;
  std::vector<int>& columns = g.scratch.texelColumns;
  std::vector<int>& rows = g.scratch.texelRows;
  std::vector<uint32_t>& pixels = g.scratch.pixels;
  std::vector<const QueuedImage*>& spots = g.scratch.spots;
  texelTable(columns, x0, nx, m.ax, m.bx, w, b.minC, b.maxC, g.xLowInclusive);
  texelTable(rows, y0, ny, m.ay, m.by, h, b.minR, b.maxR, g.yLowInclusive);
  if (pixels.size() < static_cast<size_t>(outW) * outH) pixels.resize(static_cast<size_t>(outW) * outH);
  // The cell of each spot of the box, none where no cell is.
  const int spotsW = b.maxC - b.minC + 1;
  spots.assign(static_cast<size_t>(spotsW) * (b.maxR - b.minR + 1), nullptr);
  for (const QueuedImage& c : b.images) {
    int r = static_cast<int>(c.spot) / b.spotsX - b.minR, col = static_cast<int>(c.spot) % b.spotsX - b.minC;
    spots[static_cast<size_t>(r) * spotsW + col] = &c;
  }
  // Every row of the box crosses the spots alike: runs of pixels in one
  // spot, whose texels lie side by side or (mirrored) not; runs of no spot
  // beside the box.
  std::vector<PixelRun>& runs = g.scratch.runs;
  runs.clear();
  if (x0 > ox0) runs.push_back({0, x0 - ox0, -1, 0, true});
  for (int i = 0; i < nx;) {
    const int spot = columns[i] / w;
    PixelRun run{x0 - ox0 + i, 1, spot, columns[i] - spot * w, true};
    while (i + run.count < nx && columns[i + run.count] / w == spot) {
      run.sideBySide = run.sideBySide && columns[i + run.count] == columns[i] + run.count;
      ++run.count;
    }
    runs.push_back(run);
    i += run.count;
  }
  if (ox1 > x1) runs.push_back({x1 - ox0, ox1 - x1, -1, 0, true});
  const int tone[4] = {b.key.tone.r, b.key.tone.g, b.key.tone.b, b.key.tone.a};
  const int underRGBA[4] = {under.r, under.g, under.b, under.a};
  const CpuComposite finals(b.key.still, b.key.tints, tone, underRGBA);
  const QueuedImage* const* cellAt = spots.data();
  uint32_t* out = pixels.data();
  // In bands of rows: the threads work out the next bands while this one
  // copies a computed band into the target. Only into a buffer of the
  // texture's own format is the copy a plain one; any other is drawn, and
  // a band uploaded while one is still to be drawn would wait for it.
  constexpr int kMostBands = 8;
  GLint target = 0, alphaBits = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  const int bandRows = target != 0 && alphaBits == 8 ? std::max(64, (outH + kMostBands - 1) / kMostBands) : outH;
  const int bands = (outH + bandRows - 1) / bandRows;
  std::atomic<int> rowsComputed[kMostBands];
  for (std::atomic<int>& f : rowsComputed) f.store(0);
  auto job = [&](size_t begin, size_t end) {
    std::vector<unsigned char> gathered;
    for (size_t j = begin; j < end; ++j) {
      uint32_t* dst = out + j * static_cast<size_t>(outW);
      const int boxRow = static_cast<int>(j) + oy0 - y0;
      if (boxRow < 0 || boxRow >= ny) {
        finals.fill(dst, outW);
      } else {
        const int r = rows[boxRow] / h, v = rows[boxRow] - r * h;
        const QueuedImage* const* rowCells = cellAt + static_cast<size_t>(r) * spotsW;
        for (const PixelRun& run : runs) {
          const QueuedImage* cell = run.spot < 0 ? nullptr : rowCells[run.spot];
          if (!cell) {
            finals.fill(dst + run.first, run.count);
          } else if (run.sideBySide) {
            const unsigned char* grey[3];
            for (int k = 0; k < 3; ++k) grey[k] = cell->grey[k] + static_cast<size_t>(v) * cell->stride[k] + run.texel;
            finals.run(grey, static_cast<int>(cell->alpha >> 24), dst + run.first, run.count);
          } else {
            gathered.resize(static_cast<size_t>(run.count) * 3);
            const unsigned char* grey[3];
            const int* texels = columns.data() + (run.first - (x0 - ox0));
            for (int k = 0; k < 3; ++k) {
              unsigned char* to = gathered.data() + static_cast<size_t>(k) * run.count;
              const unsigned char* row = cell->grey[k] + static_cast<size_t>(v) * cell->stride[k];
              for (int q = 0; q < run.count; ++q) to[q] = row[texels[q] - run.spot * w];
              grey[k] = to;
            }
            finals.run(grey, static_cast<int>(cell->alpha >> 24), dst + run.first, run.count);
          }
        }
      }
      rowsComputed[static_cast<int>(j) / bandRows].fetch_add(1, std::memory_order_release);
    }
  };
  workers().start(static_cast<size_t>(outH), 16, job);

  glActiveTexture(GL_TEXTURE0);
  reserve(g.cpuPixels, outW, outH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  if (!g.cpuPixelsFbo) {
    glGenFramebuffers(1, &g.cpuPixelsFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.cpuPixelsFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.cpuPixels.id, 0);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.cpuPixelsFbo);
  }
  // Every pixel the clear would set is set here then: it is left out.
  ofInternal::coverClear(ox0, oy0, ox1, oy1);
  for (int band = 0; band < bands; ++band) {
    const int first = band * bandRows, count = std::min(outH, first + bandRows) - first;
    while (rowsComputed[band].load(std::memory_order_acquire) < count) std::this_thread::yield();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, outW, count, GL_RGBA, GL_UNSIGNED_BYTE,
                    out + static_cast<size_t>(first) * outW);
    // Same format, no scaling: the driver can copy the rows as they are.
    glBlitFramebuffer(0, first, outW, first + count, ox0, oy0 + first, ox1, oy0 + first + count, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  }
  workers().wait();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

}  // namespace ofCells
