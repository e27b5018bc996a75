#pragma once
// Queued cells are drawn together at the flush. Cells that stand at a whole
// multiple of their own size (every cell of a grid at rest) go into a
// lattice: one texture in the frame's layout and one quad over all of them,
// the cell of each window pixel and the texel it samples looked up in two
// small tables that repeat the rasteriser's own edge rule, so that every
// pixel takes the cell that drawing the cells one by one gives it. Any other
// cell (moving, dragged, of another size) is a quad of its own, drawn after
// the lattice and in the order queued; a lattice cell that would land on
// such a cell queued before it starts the next batch. Shaders form what the
// one-by-one drawing forms, rounding where its 8-bit buffers round: stills
// are grey times colour under the queued blending; composites are written
// outright over a target known to hold its clear colour alone, and else
// multiplied in one layer after the other, as the three passes do. Over such
// a target, at one window pixel per texel (the grid at rest, every frame of
// the installation), the same 8-bit steps run here on the CPU instead, and
// the finished pixels are copied into the target: the frame's clear is then
// left out where they cover it.

#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ofAppInternal.h"
#include "ofGraphics.h"
#include "ofWorkers.h"

namespace ofCells {

// Texels across and down the lattice's staging picture.
constexpr int kSpan = 2048;

inline int mul255(int a, int b) {
  int t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// A queued cell; its frames are read at the flush.
struct Cell {
  // Field by field: GCC makes a copy or a clearing of the whole record a
  // string instruction, slow at this size, on the per-cell path.
  Cell(const unsigned char* const g[3], const int s[3], uint32_t a, uint32_t at) : alpha(a), spot(at) {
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

struct LooseCell {
  Cell cell;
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
  std::unique_ptr<uint32_t[]> lattice;  // RGBA, kSpan texels a row
  std::vector<uint32_t> taken;          // per spot: the generation that took it
  uint32_t generation = 1;
  bool any = false;
  int minC = 0, minR = 0, maxC = 0, maxR = 0;
  std::vector<Cell> cells;

  std::vector<LooseCell> loose;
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

struct GLObjects {
  bool tried = false;
  bool shaders = false;  // GLSL 1.30 and float textures: the one-pass drawing
  Program exact, exactOverWhite, filtered, loose;
  Program stillExact, stillFiltered, stillLoose;
  Texture latticeTexture, looseTexture, columns, rows;
  Texture layers[3];  // the cell-by-cell drawing without shaders
  // Pixels worked out here, copied into the target from this texture.
  Texture finished;
  GLuint finishedFbo = 0;
  // Which polygon gets a pixel whose centre lies on the edge of two: the
  // one on the higher side of the edge, across and up.
  bool xLowInclusive = true, yLowInclusive = true;
};

GLObjects& gl();

// Quads of cells whose texels lie in the bound texture, w by h at atlasX,
// atlasY.
struct Quad {
  float x, y, drawW, drawH;
  float atlasX, atlasY, w, h;
};

// programs.cpp
void makeObjects(GLObjects& g);
void reserve(Texture& t, int w, int h, GLint internalFormat, GLenum format, GLenum type, GLint filter);
void drawQuad(float x0, float y0, float x1, float y1);
void setKey(const Program& p, const BatchKey& key);
void stillBlending(const BatchKey& key);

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
