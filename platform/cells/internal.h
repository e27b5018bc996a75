#pragma once
// The drawing of the grid's cells (ofCellImages.h), shared records of its
// files. Queued images are drawn together at the flush (queue.cpp). Images
// that stand at a whole multiple of their own size (every cell of a grid at
// rest) go into a lattice: one texture in the frame's layout and one quad
// over all of them, the cell of each window pixel and the texel it samples
// looked up in two small tables that repeat the rasteriser's own edge rule
// (lattice_geometry.cpp), so that every pixel takes the cell that drawing
// the cells one by one gives it. Any other image (moving, dragged, of
// another size) is a quad of its own, drawn after the lattice and in the
// order queued; a lattice image that would land on such a quad queued
// before it starts the next batch. Every path forms what the one-by-one
// drawing forms, rounding where its 8-bit buffers round (composite.h):
// stills are grey times colour under the queued blending; composites are
// written outright over a target known to hold its clear colour alone, and
// else multiplied in one layer after the other, as the three passes do.
//
// The paths, by what GL offers (checked once, at the first flush):
//  - CPU finish (cpu_finish.cpp): the lattice at one window pixel per texel
//    over a target holding its clear colour alone (the grid at rest, every
//    frame of the installation), cells at least 16 wide: the pixels are
//    computed on the CPU by worker threads and copied into the target
//    (RGBA8 texture in a framebuffer object, glBlitFramebuffer); the
//    frame's clear is then left out where they cover it.
//  - Lattice shader (lattice_shader.cpp): any other lattice; GLSL 1.30
//    (texelFetch, gl_FragCoord), RGBA8 and RG32F textures.
//  - Loose quads (loose_quads.cpp): the other images, packed into shelves
//    of one texture, drawn from client arrays with GLSL 1.30 (flat
//    varyings) in the compatibility profile.
//  - Cell by cell (cell_by_cell.cpp): without GL 3.0 or when the programs
//    do not build (logged once): the three tinted layers made on the CPU
//    as RGB8 textures and drawn multiplied, stills as LUMINANCE8 textures
//    in their colour; fixed function only.
// These three paths need GL 3.0 with GLSL 1.30 in the compatibility profile
// (ftransform, gl_MultiTexCoord, glBegin); programs.cpp builds them and
// probes the rasteriser's edge rule once in a framebuffer of its own, all
// state it touches put back.
//
// State: a flush saves and restores the current program, the active and
// client-active texture units, the 2D texture bound to units 0 to 2,
// GL_TEXTURE_2D on unit 0, the blending (enable, factors, equations), the
// unpack alignment, row length and skips, and the current colour; the
// client arrays it enables are disabled again and the read framebuffer
// rebound. Cell by cell leaves unit 0's texture environment at GL_MODULATE.

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "composite.h"
#include "lattice_geometry.h"
#include "ofAppInternal.h"
#include "ofGraphics.h"
#include "ofWorkers.h"

namespace ofCells {

// Texels across and down the lattice's staging picture.
constexpr int kSpan = 2048;

// A queued image: a cell's three frames (or one grey still thrice) and its
// alpha, read at the flush.
struct QueuedImage {
  // Field by field: GCC makes a copy or a clearing of the whole record a
  // string instruction, slow at this size, on the per-cell path.
  QueuedImage(const unsigned char* const g[3], const int s[3], uint32_t a, uint32_t at) : alpha(a), spot(at) {
    for (int k = 0; k < 3; ++k) {
      grey[k] = g[k];
      stride[k] = s[k];
    }
  }
  const unsigned char* grey[3];
  int stride[3];   // bytes from one row of grey[k] to the next
  uint32_t alpha;  // in the texel's alpha byte
  uint32_t spot;   // lattice spot, for lattice cells
};

// Its w by h texels into out, rows outStride texels apart.
inline void packImage(uint32_t* out, size_t outStride, const QueuedImage& c, int w, int h) {
  if (outStride == static_cast<size_t>(w) && c.stride[0] == w && c.stride[1] == w && c.stride[2] == w) {
    packTexels(out, c.grey[0], c.grey[1], c.grey[2], w * h, c.alpha);
    return;
  }
  for (int v = 0; v < h; ++v)
    packTexels(out + static_cast<size_t>(v) * outStride, c.grey[0] + static_cast<size_t>(v) * c.stride[0],
               c.grey[1] + static_cast<size_t>(v) * c.stride[1], c.grey[2] + static_cast<size_t>(v) * c.stride[2], w,
               c.alpha);
}

struct LooseImage {
  QueuedImage image;
  float x, y, drawW, drawH;
  int w, h;
  size_t offset;  // of its texels in looseTexels
};

// What every cell of a batch shares: composites with their tints, or grey
// stills in one colour under one blending.
struct BatchKey {
  bool still = false;
  int tints[3] = {0, 0, 0};
  ofColor tone;
  ofInternal::Blending blending;
  // A key of composites in these tints.
  bool composites(const int t[3]) const { return !still && tints[0] == t[0] && tints[1] == t[1] && tints[2] == t[2]; }
  bool operator==(const BatchKey& o) const {
    if (still != o.still) return false;
    if (!still) return composites(o.tints);
    return tone.r == o.tone.r && tone.g == o.tone.g && tone.b == o.tone.b && tone.a == o.tone.a &&
           blending == o.blending;
  }
};

struct Batch {
  bool queued = false;
  BatchKey key;

  int cellW = 0, cellH = 0, spotsX = 0, spotsY = 0;
  float inverseW = 1, inverseH = 1;
  std::unique_ptr<uint32_t[]> latticeTexels;  // RGBA, kSpan texels a row
  std::vector<uint32_t> taken;                // per spot: the generation that took it
  uint32_t generation = 1;
  bool any = false;
  int minC = 0, minR = 0, maxC = 0, maxR = 0;
  std::vector<QueuedImage> images;

  std::vector<LooseImage> loose;
  size_t looseSize = 0;
  std::vector<uint32_t> looseTexels;
};

inline ofWorkers& workers() { return ofWorkers::get(); }

// The one batch being queued.
Batch& batch();

struct Program {
  GLuint id = 0;
  GLint atlas = -1, tint0 = -1, tint1 = -1, tint2 = -1, mode = -1, under = -1, tone = -1;
  GLint columns = -1, rows = -1, lut = -1, cellSize = -1;
};

struct Texture {
  GLuint id = 0;
  int width = 0, height = 0;
};

// A run of the CPU finish's rows: pixels in one spot, whose texels lie side
// by side or (mirrored) not; spot -1 beside the box.
struct PixelRun {
  int first, count, spot, texel;
  bool sideBySide;
};

struct GLObjects {
  bool tried = false;
  bool shaders = false;  // GLSL 1.30 and float textures: the one-pass drawing
  Program exact, exactOverWhite, filtered, loose;
  Program stillExact, stillFiltered, stillLoose;
  Texture latticeTexture, looseTexture, columns, rows;
  // The cell-by-cell drawing without shaders: its three RGB layers, and its
  // grey stills in a texture of their own, since an upload keeps the format
  // the texture was made with.
  Texture layers[3], still;
  // Pixels worked out here, copied into the target from this texture.
  Texture cpuPixels;
  GLuint cpuPixelsFbo = 0;
  // Which polygon gets a pixel whose centre lies on the edge of two: the
  // one on the higher side of the edge, across and up.
  bool xLowInclusive = true, yLowInclusive = true;
  // The lattice paths' tables, kept from flush to flush so that they
  // allocate only when the grid grows; the CPU finish's threads write into
  // pixels.
  struct Scratch {
    std::vector<int> texelColumns, texelRows;
    std::vector<uint32_t> pixels;
    std::vector<const QueuedImage*> spots;
    std::vector<PixelRun> runs;
    std::vector<float> axisColumns, axisRows;
  } scratch;
};

GLObjects& gl();

// Quads of cells whose texels lie in the bound texture, w by h at atlasX,
// atlasY.
struct Quad {
  float x, y, drawW, drawH;
  float atlasX, atlasY, w, h;
};

// queue.cpp: the maps of the current transform and viewport.
bool currentAxisMaps(AxisMaps& m);

// programs.cpp
void makeObjects(GLObjects& g);
void reserve(Texture& t, int w, int h, GLint internalFormat, GLenum format, GLenum type, GLint filter);
void drawQuad(float x0, float y0, float x1, float y1);
void setKey(const Program& p, const BatchKey& key);
void stillBlending(const BatchKey& key);

// cpu_finish.cpp
// The lattice at one window pixel per texel over a target that holds under
// alone, which the copy of pixels into the target can draw: the grid at
// rest over the frame's clear, every frame of the installation.
// Cells narrower than a pass of the pixel loop are left to the shaders.
bool latticeComputableOnCpu(const Batch& b, AxisMaps& m);
// Its pixels worked out here, straight from the cells' frames, and copied
// into the window.
void drawLatticeComputedOnCpu(GLObjects& g, const Batch& b, const AxisMaps& m, const ofColor& under);

// lattice_shader.cpp
void gatherLattice(Batch& b);
void drawLattice(GLObjects& g, Batch& b, const ofColor* under);

// loose_quads.cpp
void drawQuads(GLObjects& g, const std::vector<Quad>& quads, const Texture& atlas, const BatchKey& key,
               bool overlapFree, const ofColor* under);
void gatherLoose(Batch& b);
void drawLoose(GLObjects& g, Batch& b, const ofColor* under);

// cell_by_cell.cpp
void drawCellByCell(GLObjects& g, Batch& b);

}  // namespace ofCells
