#include "ofCellImages.h"

#include <algorithm>

#include "internal.h"
#include "lattice_geometry.h"
#include "ofImage.h"

namespace ofCells {

Batch& batch() {
  static Batch* b = new Batch;
  return *b;
}

bool currentAxisMaps(AxisMaps& m) {
  GLfloat modelview[16], projection[16];
  GLint viewport[4];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  return separableTransform(modelview, projection, viewport, m);
}

namespace {

// Everything a flush changes, put back afterwards.
struct SavedState {
  GLint program = 0, activeTexture = GL_TEXTURE0, clientActive = GL_TEXTURE0;
  GLint bindings[3] = {0, 0, 0};
  GLboolean texture2D = GL_FALSE;
  ofInternal::Blending blending;
  GLint unpack[4] = {4, 0, 0, 0};
  GLfloat color[4] = {1, 1, 1, 1};

  SavedState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActive);
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bindings[i]);
    }
    glActiveTexture(GL_TEXTURE0);
    texture2D = glIsEnabled(GL_TEXTURE_2D);
    ofInternal::readBlending(blending);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack[0]);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack[1]);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack[2]);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack[3]);
    glGetFloatv(GL_CURRENT_COLOR, color);
  }

  void restore() const {
    glUseProgram(static_cast<GLuint>(program));
    for (int i = 2; i >= 0; --i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bindings[i]));
    }
    if (texture2D)
      glEnable(GL_TEXTURE_2D);
    else
      glDisable(GL_TEXTURE_2D);
    glActiveTexture(static_cast<GLenum>(activeTexture));
    glClientActiveTexture(static_cast<GLenum>(clientActive));
    ofInternal::applyBlending(blending);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack[0]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack[1]);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack[2]);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack[3]);
    glColor4fv(color);
  }
};

void startNextBatch(Batch& b) {
  b.queued = false;
  b.any = false;
  b.images.clear();
  b.loose.clear();
  b.looseSize = 0;
  if (++b.generation == 0) {
    std::fill(b.taken.begin(), b.taken.end(), 0u);
    b.generation = 1;
  }
}

void flushQueued() {
  Batch& b = batch();
  if (!b.queued) return;
  if (!ofGLContextAlive()) {
    startNextBatch(b);
    return;
  }
  GLObjects& g = gl();
  SavedState saved;
  if (!g.tried) makeObjects(g);
  // Over a target that holds its clear colour alone the result is written
  // outright: the lattice, and a lone loose cell.
  ofColor clearColour;
  bool uniform = ofInternal::targetHoldsOnly(clearColour);
  AxisMaps m;
  const bool onCpu = g.shaders && b.any && uniform && latticeComputableOnCpu(b, m);
  // Everything else draws over the frame's clear.
  if (!onCpu) ofInternal::settleClear();
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  if (b.any && !onCpu) gatherLattice(b);
  if (!b.loose.empty()) gatherLoose(b);
  if (g.shaders) {
    if (onCpu) {
      drawLatticeComputedOnCpu(g, b, m, clearColour);
    } else if (b.any) {
      drawLattice(g, b, uniform ? &clearColour : nullptr);
    }
    if (!b.loose.empty()) drawLoose(g, b, uniform && !b.any && b.loose.size() == 1 ? &clearColour : nullptr);
  } else {
    drawCellByCell(g, b);
  }
  saved.restore();
  ofInternal::noteTargetDrawn();
  startNextBatch(b);
}

bool overlapsLoose(const Batch& b, float x, float y, float w, float h) {
  for (const LooseImage& c : b.loose)
    if (x < c.x + c.drawW && c.x < x + w && y < c.y + c.drawH && c.y < y + h) return true;
  return false;
}

// The same for a batch whose lattice has cells of its size already.
inline bool freeSpot(const Batch& b, int w, int h, float x, float y, float drawW, float drawH, int& c, int& r) {
  if (drawW != float(w) || drawH != float(h) || b.cellW != w || b.cellH != h) return false;
  if (!(x >= 0 && x < kSpan && y >= 0 && y < kSpan)) return false;
  // Rounded, then checked: only whole multiples of the size stand in the lattice.
  c = static_cast<int>(x * b.inverseW + 0.5f);
  r = static_cast<int>(y * b.inverseH + 0.5f);
  if (float(c * w) != x || float(r * h) != y) return false;
  if (c >= b.spotsX || r >= b.spotsY) return false;
  return b.taken[static_cast<size_t>(r) * b.spotsX + c] != b.generation;
}

// The spot of a lattice cell, if it can stand in this batch's lattice.
bool latticeSpot(Batch& b, int w, int h, float x, float y, float drawW, float drawH, int& c, int& r) {
  if (drawW != float(w) || drawH != float(h) || w > kSpan || h > kSpan) return false;
  if (!(x >= 0 && x < kSpan && y >= 0 && y < kSpan)) return false;
  if (b.cellW != w || b.cellH != h) {
    if (b.any) return false;
    b.cellW = w;
    b.cellH = h;
    b.inverseW = 1.0f / float(w);
    b.inverseH = 1.0f / float(h);
    b.spotsX = kSpan / w;
    b.spotsY = kSpan / h;
    b.taken.assign(static_cast<size_t>(b.spotsX) * b.spotsY, 0u);
    if (!b.latticeTexels) b.latticeTexels.reset(new uint32_t[static_cast<size_t>(kSpan) * kSpan]);
  }
  return freeSpot(b, w, h, x, y, drawW, drawH, c, r);
}

// Queues a cell into the lattice at spot (c, r).
inline void takeSpot(Batch& b, int c, int r, const unsigned char* const grey[3], const int stride[3], uint32_t alpha) {
  b.images.emplace_back(grey, stride, alpha, static_cast<uint32_t>(r * b.spotsX + c));
  b.taken[static_cast<size_t>(r) * b.spotsX + c] = b.generation;
  if (!b.any) {
    b.minC = b.maxC = c;
    b.minR = b.maxR = r;
    b.any = true;
  } else {
    b.minC = std::min(b.minC, c);
    b.maxC = std::max(b.maxC, c);
    b.minR = std::min(b.minR, r);
    b.maxR = std::max(b.maxR, r);
  }
}

void queue(const BatchKey& key, const unsigned char* const grey[3], const int stride[3], uint32_t alpha, int w, int h,
           float x, float y, float drawW, float drawH) {
  Batch& b = batch();
  if (!b.queued || !(b.key == key)) {
    if (b.queued) flushQueued();
    b.key = key;
  }
  int c = 0, r = 0;
  bool lattice = latticeSpot(b, w, h, x, y, drawW, drawH, c, r);
  // The lattice is drawn before the loose cells: a lattice cell that would
  // land on a loose cell queued before it goes into the next batch.
  if (lattice && !b.loose.empty() && overlapsLoose(b, x, y, drawW, drawH)) {
    flushQueued();
    lattice = latticeSpot(b, w, h, x, y, drawW, drawH, c, r);
  }
  if (lattice) {
    takeSpot(b, c, r, grey, stride, alpha);
  } else {
    b.loose.push_back({QueuedImage(grey, stride, alpha, 0), x, y, drawW, drawH, w, h, b.looseSize});
    b.looseSize += static_cast<size_t>(w) * h;
  }
  b.queued = true;
  ofInternal::setDeferredFlush(&flushQueued);
}

}  // namespace

}  // namespace ofCells

using namespace ofCells;

void ofDrawTintedComposite(const unsigned char* const grey[3], const int stride[3], const int tints[3], int w, int h,
                           float x, float y, float drawW, float drawH, int alpha) {
  if (!ofGLContextAlive() || w <= 0 || h <= 0) return;
  const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255)) << 24;
  // Nearly every cell of a frame: the batch's kind of composite on a free
  // lattice spot, with no loose cell it could land on. The flush is set
  // already, since the batch is queued.
  Batch& b = batch();
  int c = 0, r = 0;
  if (b.queued && b.key.composites(tints) && b.loose.empty() && freeSpot(b, w, h, x, y, drawW, drawH, c, r)) {
    takeSpot(b, c, r, grey, stride, a);
    return;
  }
  BatchKey key;
  std::copy(tints, tints + 3, key.tints);
  queue(key, grey, stride, a, w, h, x, y, drawW, drawH);
}

void ofDrawGreyImage(const unsigned char* grey, int stride, int w, int h, float x, float y, float drawW, float drawH) {
  if (!ofGLContextAlive() || w <= 0 || h <= 0) return;
  BatchKey key;
  key.still = true;
  key.tone = ofGetCurrentColor();
  ofInternal::currentBlending(key.blending);
  const unsigned char* greys[3] = {grey, grey, grey};
  const int strides[3] = {stride, stride, stride};
  queue(key, greys, strides, 0xff000000u, w, h, x, y, drawW, drawH);
}
