#include "ofCellImages.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "ofAppInternal.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofUtils.h"
#include "ofWorkers.h"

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

namespace {

// Texels across and down the lattice's staging picture.
constexpr int kSpan = 2048;

int mul255(int a, int b) {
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

ofWorkers& workers() { return ofWorkers::get(); }

Batch& batch() {
  static Batch* b = new Batch;
  return *b;
}

const char* kVertexPlain =
    "#version 130\n"
    "void main() { gl_Position = ftransform(); }\n";

const char* kVertexLoose =
    "#version 130\n"
    "out vec2 local;\n"
    "flat out vec4 region;\n"
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  local = gl_MultiTexCoord0.xy;\n"
    "  region = gl_MultiTexCoord1;\n"
    "}\n";

// A texel of the atlas holds the three grey values and the cell's alpha.
// The layers and their products are formed in whole 8-bit steps, as the
// buffers and the blending of the three-pass drawing hold them; where a
// pixel samples between texels, each layer is filtered as the 8-bit RGB
// image of that drawing is: the four texels' layers, weights of 1/256,
// clamped at the cell's own edges. Over a target known to hold one colour
// the whole result is written (mode 0); otherwise each layer is drawn
// multiplied into the target, one pass each (modes 1 to 3), as the
// three-pass drawing does.
const char* kComposite =
    "uniform sampler2D atlas;\n"
    "uniform vec3 tint0, tint1, tint2;\n"
    "uniform int mode;\n"
    "uniform vec4 under;\n"
    "uniform vec4 tone;\n"
    "vec3 layer(vec3 t, float g) { return t + floor(g * (255.0 - t) + 0.5); }\n"
    "vec3 mul255(vec3 a, vec3 b) { return floor(a * b / 255.0 + 0.5); }\n"
    "float mul255(float a, float b) { return floor(a * b / 255.0 + 0.5); }\n"
    "vec3 lerp8(vec3 a, vec3 b, float w) { return a + floor((b - a) * w / 256.0 + 0.5); }\n"
    "vec3 lerp8(vec3 v00, vec3 v10, vec3 v01, vec3 v11, vec2 w) {\n"
    "  return lerp8(lerp8(v00, v10, w.x), lerp8(v01, v11, w.x), w.y);\n"
    "}\n"
    "float byte(float v) { return floor(v * 255.0 + 0.5); }\n"
    // The four texels around a cell-local position and their weights.
    "void corners(vec2 origin, vec2 size, vec2 local, out vec4 t[4], out vec2 w) {\n"
    "  vec2 s = floor(local * 256.0 + 0.5) - 128.0;\n"
    "  vec2 i0 = floor(s / 256.0);\n"
    "  w = s - i0 * 256.0;\n"
    "  ivec2 a = ivec2(origin + clamp(i0, vec2(0.0), size - 1.0));\n"
    "  ivec2 b = ivec2(origin + clamp(i0 + 1.0, vec2(0.0), size - 1.0));\n"
    "  t[0] = texelFetch(atlas, a, 0);\n"
    "  t[1] = texelFetch(atlas, ivec2(b.x, a.y), 0);\n"
    "  t[2] = texelFetch(atlas, ivec2(a.x, b.y), 0);\n"
    "  t[3] = texelFetch(atlas, b, 0);\n"
    "}\n"
    "#ifdef STILL\n"
    // A grey image in the colour tone, as an 8-bit grey texture drawn in
    // that colour gives it.
    "vec4 compositeAt(vec4 s) {\n"
    "  if (s.a < 0.5) discard;\n"
    "  return vec4(mul255(vec3(byte(s.r)), tone.rgb), tone.a) / 255.0;\n"
    "}\n"
    "vec4 compositeFiltered(vec2 origin, vec2 size, vec2 local) {\n"
    "  vec4 t[4];\n"
    "  vec2 w;\n"
    "  corners(origin, size, local, t, w);\n"
    "  if (t[0].a < 0.5) discard;\n"
    "  vec3 g = lerp8(vec3(byte(t[0].r)), vec3(byte(t[1].r)), vec3(byte(t[2].r)), vec3(byte(t[3].r)), w);\n"
    "  return vec4(mul255(g, tone.rgb), tone.a) / 255.0;\n"
    "}\n"
    "#else\n"
    "vec4 result(vec3 m, vec3 y, vec3 b, float alpha) {\n"
    "  float a = byte(alpha);\n"
    "#ifdef OVER_WHITE\n"
    "  return vec4(mul255(mul255(m, y), b), mul255(mul255(a, a), a)) / 255.0;\n"
    "#endif\n"
    "  if (mode == 1) return vec4(m, a) / 255.0;\n"
    "  if (mode == 2) return vec4(y, a) / 255.0;\n"
    "  if (mode == 3) return vec4(b, a) / 255.0;\n"
    "  vec3 p = mul255(mul255(mul255(under.rgb, m), y), b);\n"
    "  return vec4(p, mul255(mul255(mul255(under.a, a), a), a)) / 255.0;\n"
    "}\n"
    "vec4 compositeAt(vec4 s) {\n"
    "  return result(layer(tint0, s.r), layer(tint1, s.g), layer(tint2, s.b), s.a);\n"
    "}\n"
    "vec3 filtered(vec3 tint, vec4 t[4], int k, vec2 w) {\n"
    "  return lerp8(layer(tint, t[0][k]), layer(tint, t[1][k]), layer(tint, t[2][k]), layer(tint, t[3][k]), w);\n"
    "}\n"
    "vec4 compositeFiltered(vec2 origin, vec2 size, vec2 local) {\n"
    "  vec4 t[4];\n"
    "  vec2 w;\n"
    "  corners(origin, size, local, t, w);\n"
    "  return result(filtered(tint0, t, 0, w), filtered(tint1, t, 1, w), filtered(tint2, t, 2, w), t[0].a);\n"
    "}\n"
    "#endif\n";

// One quad over the lattice; each window column and row looks up its cell
// and position in the tables. Where every pixel centre meets a texel centre
// the table holds the texel itself.
const char* kFragmentLatticeExact =
    "uniform sampler2D columns, rows;\n"
    "uniform vec4 lut;\n"
    "void main() {\n"
    "  float u = texture(columns, vec2((gl_FragCoord.x - lut.x) * lut.z, 0.5)).r;\n"
    "  float v = texture(rows, vec2((gl_FragCoord.y - lut.y) * lut.w, 0.5)).r;\n"
    "  gl_FragColor = compositeAt(texture(atlas, vec2(u, v)));\n"
    "}\n";

// Elsewhere it holds the cell's first texel and the position in the cell.
const char* kFragmentLatticeFiltered =
    "uniform sampler2D columns, rows;\n"
    "uniform vec4 lut;\n"
    "uniform vec2 cellSize;\n"
    "void main() {\n"
    "  vec2 u = texture(columns, vec2((gl_FragCoord.x - lut.x) * lut.z, 0.5)).rg;\n"
    "  vec2 v = texture(rows, vec2((gl_FragCoord.y - lut.y) * lut.w, 0.5)).rg;\n"
    "  gl_FragColor = compositeFiltered(vec2(u.x, v.x), cellSize, vec2(u.y, v.y));\n"
    "}\n";

const char* kFragmentLoose =
    "in vec2 local;\n"
    "flat in vec4 region;\n"
    "void main() { gl_FragColor = compositeFiltered(region.xy, region.zw, local); }\n";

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
  // The cell-by-cell drawing without shaders: its three RGB layers, and its
  // grey stills in a texture of their own, since an upload keeps the format
  // the texture was made with.
  Texture layers[3], still;
  // Pixels worked out here, copied into the target from this texture.
  Texture finished;
  GLuint finishedFbo = 0;
  // Which polygon gets a pixel whose centre lies on the edge of two: the
  // one on the higher side of the edge, across and up.
  bool xLowInclusive = true, yLowInclusive = true;
};

GLObjects& gl() {
  static GLObjects* g = new GLObjects;
  return *g;
}

GLuint compile(GLenum type, const char* const* sources, int count) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, count, sources, nullptr);
  glCompileShader(s);
  GLint ok = GL_FALSE;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteShader(s);
    return 0;
  }
  return s;
}

bool link(Program& p, const char* vertex, const char* fragment, const char* defines = "") {
  GLuint vs = compile(GL_VERTEX_SHADER, &vertex, 1);
  const char* parts[4] = {"#version 130\n", defines, kComposite, fragment};
  GLuint fs = compile(GL_FRAGMENT_SHADER, parts, 4);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return false;
  }
  p.id = glCreateProgram();
  glAttachShader(p.id, vs);
  glAttachShader(p.id, fs);
  glLinkProgram(p.id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteProgram(p.id);
    p.id = 0;
    return false;
  }
  p.atlas = glGetUniformLocation(p.id, "atlas");
  p.tint0 = glGetUniformLocation(p.id, "tint0");
  p.tint1 = glGetUniformLocation(p.id, "tint1");
  p.tint2 = glGetUniformLocation(p.id, "tint2");
  p.columns = glGetUniformLocation(p.id, "columns");
  p.rows = glGetUniformLocation(p.id, "rows");
  p.lut = glGetUniformLocation(p.id, "lut");
  p.cellSize = glGetUniformLocation(p.id, "cellSize");
  p.mode = glGetUniformLocation(p.id, "mode");
  p.under = glGetUniformLocation(p.id, "under");
  p.tone = glGetUniformLocation(p.id, "tone");
  return true;
}

// Makes room for at least w by h texels; the texture only grows.
void reserve(Texture& t, int w, int h, GLint internalFormat, GLenum format, GLenum type, GLint filter) {
  if (!t.id) {
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, t.id);
  }
  if (w <= t.width && h <= t.height) return;
  t.width = std::max(w, t.width);
  t.height = std::max(h, t.height);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, t.width, t.height, 0, format, type, nullptr);
}

void drawQuad(float x0, float y0, float x1, float y1) {
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
}

// Draws two pairs of quads that share an edge through a row and a column of
// pixel centres, in a buffer of its own, and reads which quad got them.
void learnEdgeRule(GLObjects& g) {
  GLint framebuffer = 0, readFramebuffer = 0, renderbuffer = 0, packAlignment = 4, viewport[4] = {0, 0, 0, 0};
  GLfloat clearColour[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
  glGetIntegerv(GL_VIEWPORT, viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glViewport(0, 0, 8, 8);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 8, 0, 8, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    unsigned char p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    glClearColor(0, 0, 0, 0);
    // Red below the edge at 2.5, green above it: whether the pixel whose
    // centre lies on it went to the green quad.
    auto greenTakesTheEdge = [&](bool across) {
      glClear(GL_COLOR_BUFFER_BIT);
      glColor4ub(255, 0, 0, 255);
      across ? drawQuad(0, 0, 2.5f, 8) : drawQuad(0, 0, 8, 2.5f);
      glColor4ub(0, 255, 0, 255);
      across ? drawQuad(2.5f, 0, 8, 8) : drawQuad(0, 2.5f, 8, 8);
      glReadPixels(across ? 2 : 4, across ? 4 : 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
      return p[1] > 128;
    };
    g.xLowInclusive = greenTakesTheEdge(true);
    g.yLowInclusive = greenTakesTheEdge(false);
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
  glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
  glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
}

void makeObjects(GLObjects& g) {
  g.tried = true;
  if (GLEW_VERSION_3_0) {
    const char* still = "#define STILL\n";
    g.shaders = link(g.exact, kVertexPlain, kFragmentLatticeExact) &&
                link(g.exactOverWhite, kVertexPlain, kFragmentLatticeExact, "#define OVER_WHITE\n") &&
                link(g.filtered, kVertexPlain, kFragmentLatticeFiltered) && link(g.loose, kVertexLoose, kFragmentLoose) &&
                link(g.stillExact, kVertexPlain, kFragmentLatticeExact, still) &&
                link(g.stillFiltered, kVertexPlain, kFragmentLatticeFiltered, still) &&
                link(g.stillLoose, kVertexLoose, kFragmentLoose, still);
  }
  if (!g.shaders) {
    ofLogWarning("ofDrawTintedComposite - no GLSL 1.30: composites are drawn cell by cell");
    return;
  }
  learnEdgeRule(g);
}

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
    if (texture2D) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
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

// Window position of frame point (x, y) under the current transform, when
// x maps to window x and y to window y each by a scale and an offset alone.
struct AxisMaps {
  double ax = 1, bx = 0, ay = 1, by = 0;
  double viewport[4] = {0, 0, 0, 0};
};

bool separableTransform(AxisMaps& m) {
  GLfloat mv[16], pr[16];
  GLint vp[4];
  glGetFloatv(GL_MODELVIEW_MATRIX, mv);
  glGetFloatv(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  double a[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += double(pr[k * 4 + r]) * double(mv[c * 4 + k]);
      a[c * 4 + r] = s;
    }
  // clip = a * (x, y, 0, 1)
  if (a[4] != 0 || a[1] != 0 || a[3] != 0 || a[7] != 0 || a[15] == 0) return false;
  double hw = vp[2] / 2.0, hh = vp[3] / 2.0;
  m.ax = hw * a[0] / a[15];
  m.bx = vp[0] + hw * (a[12] / a[15] + 1);
  m.ay = hh * a[5] / a[15];
  m.by = vp[1] + hh * (a[13] / a[15] + 1);
  for (int i = 0; i < 4; ++i) m.viewport[i] = vp[i];
  return m.ax != 0 && m.ay != 0;
}

// Every pixel centre at a texel centre: one window pixel per frame pixel,
// whole offsets.
bool pixelExact(const AxisMaps& m) {
  auto whole = [](double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; };
  return std::fabs(std::fabs(m.ax) - 1) < 1e-6 && std::fabs(std::fabs(m.ay) - 1) < 1e-6 && whole(m.bx) &&
         whole(m.by);
}

// For each window pixel column (or row) from first, where the cell that
// covers it samples: the cell is the one whose edges, snapped as the
// rasteriser snaps vertices, hold the pixel centre under its edge rule; the
// position is that cell's own interpolated texel coordinate. visit(i, spot,
// t) gets the spot counted from minSpot and the position in the cell.
template <class Visit>
void axisCells(int first, int count, double a, double b, int cell, int minSpot, int maxSpot, bool lowInclusive,
               Visit visit) {
  auto edge = [&](int k) { return a * (double(k) * cell) + b; };
  auto snapped = [&](int k) { return std::nearbyint(edge(k) * 256.0) / 256.0; };
  auto holds = [&](int k, double p) {
    double e0 = snapped(k), e1 = snapped(k + 1);
    double lo = std::min(e0, e1), hi = std::max(e0, e1);
    return lowInclusive ? (p >= lo && p < hi) : (p > lo && p <= hi);
  };
  for (int i = 0; i < count; ++i) {
    double p = first + i + 0.5;
    int k = static_cast<int>(std::floor((p - b) / (a * cell)));
    k = std::clamp(k, minSpot, maxSpot);
    if (!holds(k, p)) {
      if (k > minSpot && holds(k - 1, p)) {
        --k;
      } else if (k < maxSpot && holds(k + 1, p)) {
        ++k;
      }
    }
    visit(i, k - minSpot, (p - edge(k)) / (edge(k + 1) - edge(k)) * cell);
  }
}

// The table the shaders look up: exact tables hold the texel over the
// texture's size, the others the cell's first texel and the position in
// the cell.
void axisTable(std::vector<float>& out, int first, int count, double a, double b, int cell, int minSpot,
               int maxSpot, bool lowInclusive, bool exact, int texSize) {
  out.resize(static_cast<size_t>(count) * 2);
  axisCells(first, count, a, b, cell, minSpot, maxSpot, lowInclusive, [&](int i, int spot, double t) {
    double origin = double(spot) * cell;
    size_t at = static_cast<size_t>(i) * 2;
    if (exact) {
      out[at] = static_cast<float>((origin + std::clamp(t, 0.5, cell - 0.5)) / texSize);
      out[at + 1] = 0;
    } else {
      out[at] = static_cast<float>(origin);
      out[at + 1] = static_cast<float>(t);
    }
  });
}

// The texel an exact table's entry names, counted from the box's first.
void texelTable(std::vector<int>& out, int first, int count, double a, double b, int cell, int minSpot, int maxSpot,
                bool lowInclusive) {
  out.resize(static_cast<size_t>(count));
  axisCells(first, count, a, b, cell, minSpot, maxSpot, lowInclusive, [&](int i, int spot, double t) {
    out[static_cast<size_t>(i)] = spot * cell + static_cast<int>(std::floor(std::clamp(t, 0.5, cell - 0.5)));
  });
}

void setKey(const Program& p, const BatchKey& key) {
  if (key.still) {
    glUniform4f(p.tone, float(key.tone.r), float(key.tone.g), float(key.tone.b), float(key.tone.a));
    return;
  }
  GLint where[3] = {p.tint0, p.tint1, p.tint2};
  for (int i = 0; i < 3; ++i)
    glUniform3f(where[i], float((key.tints[i] >> 16) & 0xff), float((key.tints[i] >> 8) & 0xff),
                float(key.tints[i] & 0xff));
}

// The blending a still is drawn under, as it was when it was queued.
void stillBlending(const BatchKey& key) { ofInternal::applyBlending(key.blending); }

// Quads of cells whose texels lie in the bound texture, w by h at atlasX,
// atlasY.
struct Quad {
  float x, y, drawW, drawH;
  float atlasX, atlasY, w, h;
};

// Each cell's three layers in turn, multiplied into the target; cells that
// cannot overlap may go layer by layer, all cells at once.
void drawQuads(GLObjects& g, const std::vector<Quad>& quads, const Texture& atlas, const BatchKey& key,
               bool overlapFree, const ofColor* under) {
  if (quads.empty()) return;
  std::vector<float> pos, local, region;
  pos.reserve(quads.size() * 8);
  local.reserve(quads.size() * 8);
  region.reserve(quads.size() * 16);
  for (const Quad& q : quads) {
    float xs[4] = {q.x, q.x + q.drawW, q.x + q.drawW, q.x};
    float ys[4] = {q.y, q.y, q.y + q.drawH, q.y + q.drawH};
    float us[4] = {0, q.w, q.w, 0};
    float vs[4] = {0, 0, q.h, q.h};
    for (int k = 0; k < 4; ++k) {
      pos.push_back(xs[k]);
      pos.push_back(ys[k]);
      local.push_back(us[k]);
      local.push_back(vs[k]);
      region.insert(region.end(), {q.atlasX, q.atlasY, q.w, q.h});
    }
  }
  const Program& program = key.still ? g.stillLoose : g.loose;
  glUseProgram(program.id);
  glUniform1i(program.atlas, 0);
  setKey(program, key);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlas.id);
  GLboolean vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, pos.data());
  glClientActiveTexture(GL_TEXTURE0);
  GLboolean tex0 = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, local.data());
  glClientActiveTexture(GL_TEXTURE1);
  GLboolean tex1 = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(4, GL_FLOAT, 0, region.data());
  const GLsizei all = static_cast<GLsizei>(quads.size() * 4);
  if (key.still) {
    // Drawn in order by one call, each blended over what came before.
    stillBlending(key);
    glDrawArrays(GL_QUADS, 0, all);
  } else if (under) {
    glDisable(GL_BLEND);
    glUniform1i(g.loose.mode, 0);
    glUniform4f(g.loose.under, float(under->r), float(under->g), float(under->b), float(under->a));
    glDrawArrays(GL_QUADS, 0, all);
  } else {
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    if (overlapFree) {
      for (int layer = 1; layer <= 3; ++layer) {
        glUniform1i(g.loose.mode, layer);
        glDrawArrays(GL_QUADS, 0, all);
      }
    } else {
      for (GLsizei first = 0; first < all; first += 4)
        for (int layer = 1; layer <= 3; ++layer) {
          glUniform1i(g.loose.mode, layer);
          glDrawArrays(GL_QUADS, first, 4);
        }
    }
  }
  if (!tex1) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glClientActiveTexture(GL_TEXTURE0);
  if (!tex0) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (!vertexArray) glDisableClientState(GL_VERTEX_ARRAY);
}

// Three grey rows and the alpha into RGBA texels.
void interleave(uint32_t* out, const unsigned char* g0, const unsigned char* g1, const unsigned char* g2, int n,
                uint32_t alpha) {
  int u = 0;
#ifdef __SSE2__
  const __m128i a = _mm_set1_epi8(static_cast<char>(alpha >> 24));
  for (; u + 16 <= n; u += 16) {
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g0 + u));
    __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g1 + u));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g2 + u));
    __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
    __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
    __m128i* o = reinterpret_cast<__m128i*>(out + u);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
  }
#endif
  for (; u < n; ++u) out[u] = uint32_t(g0[u]) | (uint32_t(g1[u]) << 8) | (uint32_t(g2[u]) << 16) | alpha;
}

void gatherLattice(Batch& b) {
  const int w = b.cellW, h = b.cellH;
  const Cell* cells = b.cells.data();
  uint32_t* lattice = b.lattice.get();
  const int spotsX = b.spotsX;
  size_t grain = std::max<size_t>(1, 16384 / (static_cast<size_t>(w) * h));
  workers().run(b.cells.size(), grain, [=](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (i + 8 < end)
        for (const unsigned char* p : cells[i + 8].grey) __builtin_prefetch(p);
      const Cell& c = cells[i];
      int r = static_cast<int>(c.spot) / spotsX, col = static_cast<int>(c.spot) % spotsX;
      uint32_t* base = lattice + static_cast<size_t>(r) * h * kSpan + static_cast<size_t>(col) * w;
      for (int v = 0; v < h; ++v) {
        interleave(base + static_cast<size_t>(v) * kSpan, c.grey[0] + static_cast<size_t>(v) * c.stride[0],
                   c.grey[1] + static_cast<size_t>(v) * c.stride[1], c.grey[2] + static_cast<size_t>(v) * c.stride[2],
                   w, c.alpha);
      }
    }
  });
  // Spots of the box that no cell took: white multiplies by nothing, and a
  // still's shader leaves out what has no alpha. Each cell took a spot of
  // its own, so as many cells as spots leave none.
  if (b.cells.size() == static_cast<size_t>(b.maxC - b.minC + 1) * static_cast<size_t>(b.maxR - b.minR + 1)) return;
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

void gatherLoose(Batch& b) {
  b.looseTexels.resize(b.looseSize);
  const LooseCell* cells = b.loose.data();
  uint32_t* texels = b.looseTexels.data();
  workers().run(b.loose.size(), 16, [=](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      const LooseCell& c = cells[i];
      const Cell& g = c.cell;
      if (g.stride[0] == c.w && g.stride[1] == c.w && g.stride[2] == c.w) {
        interleave(texels + c.offset, g.grey[0], g.grey[1], g.grey[2], c.w * c.h, g.alpha);
        continue;
      }
      for (int v = 0; v < c.h; ++v)
        interleave(texels + c.offset + static_cast<size_t>(v) * c.w, g.grey[0] + static_cast<size_t>(v) * g.stride[0],
                   g.grey[1] + static_cast<size_t>(v) * g.stride[1], g.grey[2] + static_cast<size_t>(v) * g.stride[2],
                   c.w, g.alpha);
    }
  });
}

void uploadLattice(GLObjects& g, const Batch& b, int boxW, int boxH) {
  glActiveTexture(GL_TEXTURE0);
  reserve(g.latticeTexture, boxW, boxH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, kSpan);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, b.minC * b.cellW);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, b.minR * b.cellH);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, boxW, boxH, GL_RGBA, GL_UNSIGNED_BYTE, b.lattice.get());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}

#ifdef __SSE2__
// mul255 in each 16-bit lane.
__m128i mul255x8(__m128i a, __m128i b) {
  __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

__m128i lanesOf(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
#endif

uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

// What the exact lattice shaders write over a target that holds the colour
// under alone, pixel by pixel from the three grey values and the alpha of
// the texel there, in the same 8-bit steps: a composite's three layers
// multiplied into under; a still's grey times its colour, under where no
// cell is.
class FinalPixels {
 public:
  FinalPixels(const BatchKey& key, const ofColor& u) : still_(key.still) {
    white_ = u.r == 255 && u.g == 255 && u.b == 255 && u.a == 255;
    underPixel_ = rgba(u.r, u.g, u.b, u.a);
    const int underRGBA[4] = {u.r, u.g, u.b, u.a};
    std::copy(underRGBA, underRGBA + 4, under_);
    for (int k = 0; k < 3; ++k) {
      tint_[k][0] = (key.tints[k] >> 16) & 0xff;
      tint_[k][1] = (key.tints[k] >> 8) & 0xff;
      tint_[k][2] = key.tints[k] & 0xff;
    }
    const int toneRGBA[4] = {key.tone.r, key.tone.g, key.tone.b, key.tone.a};
    std::copy(toneRGBA, toneRGBA + 4, tone_);
#ifdef __SSE2__
    for (int ch = 0; ch < 3; ++ch) {
      for (int k = 0; k < 3; ++k) {
        tintLanes_[k][ch] = lanesOf(tint_[k][ch]);
        restLanes_[k][ch] = lanesOf(255 - tint_[k][ch]);
      }
      underLanes_[ch] = lanesOf(under_[ch]);
      toneLanes_[ch] = lanesOf(tone_[ch]);
    }
#endif
  }

  // n pixels of row v of a cell, from its column u.
  void run(const Cell& c, int v, int u, uint32_t* out, int n) const {
    const unsigned char* g[3];
    for (int k = 0; k < 3; ++k) g[k] = c.grey[k] + static_cast<size_t>(v) * c.stride[k] + u;
    run(g, static_cast<int>(c.alpha >> 24), out, n);
  }

  // n pixels from grey values g[k][0 .. n) under the alpha of one cell.
  void run(const unsigned char* const g[3], int alpha, uint32_t* out, int n) const {
    int i = 0;
#ifdef __SSE2__
    if (still_) {
      const __m128i tr = toneLanes_[0], tg = toneLanes_[1], tb = toneLanes_[2], zero = _mm_setzero_si128();
      const __m128i a = _mm_set1_epi8(static_cast<char>(tone_[3]));
      for (; i + 16 <= n; i += 16) {
        __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0] + i));
        __m128i lo = _mm_unpacklo_epi8(grey, zero), hi = _mm_unpackhi_epi8(grey, zero);
        store(out + i, _mm_packus_epi16(mul255x8(lo, tr), mul255x8(hi, tr)),
              _mm_packus_epi16(mul255x8(lo, tg), mul255x8(hi, tg)), _mm_packus_epi16(mul255x8(lo, tb), mul255x8(hi, tb)),
              a);
      }
    } else {
      const __m128i a = _mm_set1_epi8(static_cast<char>(compositeAlpha(alpha)));
      const __m128i zero = _mm_setzero_si128();
      for (; i + 16 <= n; i += 16) {
        __m128i g0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[0] + i));
        __m128i g1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[1] + i));
        __m128i g2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g[2] + i));
        __m128i lo0 = _mm_unpacklo_epi8(g0, zero), lo1 = _mm_unpacklo_epi8(g1, zero), lo2 = _mm_unpacklo_epi8(g2, zero);
        __m128i hi0 = _mm_unpackhi_epi8(g0, zero), hi1 = _mm_unpackhi_epi8(g1, zero), hi2 = _mm_unpackhi_epi8(g2, zero);
        store(out + i, _mm_packus_epi16(product(lo0, lo1, lo2, 0), product(hi0, hi1, hi2, 0)),
              _mm_packus_epi16(product(lo0, lo1, lo2, 1), product(hi0, hi1, hi2, 1)),
              _mm_packus_epi16(product(lo0, lo1, lo2, 2), product(hi0, hi1, hi2, 2)), a);
      }
    }
#endif
    for (; i < n; ++i) out[i] = one(g[0][i], g[1][i], g[2][i], alpha);
  }

  // n pixels where no cell is.
  void fill(uint32_t* out, int n) const { std::fill(out, out + n, underPixel_); }

 private:
  int compositeAlpha(int a) const { return mul255(mul255(mul255(under_[3], a), a), a); }

  uint32_t one(int g0, int g1, int g2, int alpha) const {
    if (still_) return rgba(mul255(g0, tone_[0]), mul255(g0, tone_[1]), mul255(g0, tone_[2]), tone_[3]);
    const int g[3] = {g0, g1, g2};
    int p[3] = {under_[0], under_[1], under_[2]};
    for (int k = 0; k < 3; ++k)
      for (int ch = 0; ch < 3; ++ch) p[ch] = mul255(p[ch], tint_[k][ch] + mul255(g[k], 255 - tint_[k][ch]));
    return rgba(p[0], p[1], p[2], compositeAlpha(alpha));
  }

#ifdef __SSE2__
  // Eight pixels' product in channel ch, from their grey values in 16-bit
  // lanes.
  __m128i product(__m128i g0, __m128i g1, __m128i g2, int ch) const {
    __m128i l0 = _mm_add_epi16(tintLanes_[0][ch], mul255x8(g0, restLanes_[0][ch]));
    __m128i l1 = _mm_add_epi16(tintLanes_[1][ch], mul255x8(g1, restLanes_[1][ch]));
    __m128i l2 = _mm_add_epi16(tintLanes_[2][ch], mul255x8(g2, restLanes_[2][ch]));
    // Under white the first product is the layer itself.
    __m128i p = white_ ? l0 : mul255x8(underLanes_[ch], l0);
    return mul255x8(mul255x8(p, l1), l2);
  }

  // Sixteen pixels from their channels.
  static void store(uint32_t* out, __m128i r, __m128i g, __m128i b, __m128i a) {
    __m128i rg0 = _mm_unpacklo_epi8(r, g), rg1 = _mm_unpackhi_epi8(r, g);
    __m128i ba0 = _mm_unpacklo_epi8(b, a), ba1 = _mm_unpackhi_epi8(b, a);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
  }

  __m128i tintLanes_[3][3], restLanes_[3][3], underLanes_[3], toneLanes_[3];
#endif
  bool still_, white_ = false;
  uint32_t underPixel_ = 0;
  int tint_[3][3], tone_[4], under_[4];
};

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
  const GLenum tests[] = {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_ALPHA_TEST, GL_COLOR_LOGIC_OP, GL_CULL_FACE,
                          GL_POLYGON_STIPPLE, GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};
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

// The lattice at one window pixel per texel over a target that holds under
// alone, which the copy of pixels into the target can draw: the grid at
// rest over the frame's clear, every frame of the installation.
// Cells narrower than a pass of the pixel loop are left to the shaders.
bool latticeFinishable(const Batch& b, AxisMaps& m) {
  return b.cellW >= 16 && separableTransform(m) && pixelExact(m) && (!b.key.still || stillWritesOutright(b.key)) &&
         copyLandsAsDrawn();
}

// Its pixels worked out here, straight from the cells' frames, and copied
// into the window.
void drawLatticeFinished(GLObjects& g, const Batch& b, const AxisMaps& m, const ofColor& under) {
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
  static std::vector<int> columns, rows;
  static std::vector<uint32_t> pixels;
  static std::vector<const Cell*> spots;
  texelTable(columns, x0, nx, m.ax, m.bx, w, b.minC, b.maxC, g.xLowInclusive);
  texelTable(rows, y0, ny, m.ay, m.by, h, b.minR, b.maxR, g.yLowInclusive);
  if (pixels.size() < static_cast<size_t>(outW) * outH) pixels.resize(static_cast<size_t>(outW) * outH);
  // The cell of each spot of the box, none where no cell is.
  const int spotsW = b.maxC - b.minC + 1;
  spots.assign(static_cast<size_t>(spotsW) * (b.maxR - b.minR + 1), nullptr);
  for (const Cell& c : b.cells) {
    int r = static_cast<int>(c.spot) / b.spotsX - b.minR, col = static_cast<int>(c.spot) % b.spotsX - b.minC;
    spots[static_cast<size_t>(r) * spotsW + col] = &c;
  }
  // Every row of the box crosses the spots alike: runs of pixels in one
  // spot, whose texels lie side by side or (mirrored) not; runs of no spot
  // beside the box.
  struct Run {
    int first, count, spot, texel;
    bool sideBySide;
  };
  static std::vector<Run> runs;
  runs.clear();
  if (x0 > ox0) runs.push_back({0, x0 - ox0, -1, 0, true});
  for (int i = 0; i < nx;) {
    const int spot = columns[i] / w;
    Run run{x0 - ox0 + i, 1, spot, columns[i] - spot * w, true};
    while (i + run.count < nx && columns[i + run.count] / w == spot) {
      run.sideBySide = run.sideBySide && columns[i + run.count] == columns[i] + run.count;
      ++run.count;
    }
    runs.push_back(run);
    i += run.count;
  }
  if (ox1 > x1) runs.push_back({x1 - ox0, ox1 - x1, -1, 0, true});
  const FinalPixels finals(b.key, under);
  const Cell* const* cellAt = spots.data();
  uint32_t* out = pixels.data();
  // In bands of rows: the threads work out the next bands while this one
  // copies a finished band into the target. Only into a buffer of the
  // texture's own format is the copy a plain one; any other is drawn, and
  // a band uploaded while one is still to be drawn would wait for it.
  constexpr int kMostBands = 8;
  GLint target = 0, alphaBits = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
  const int bandRows = target != 0 && alphaBits == 8 ? std::max(64, (outH + kMostBands - 1) / kMostBands) : outH;
  const int bands = (outH + bandRows - 1) / bandRows;
  std::atomic<int> finishedRows[kMostBands];
  for (std::atomic<int>& f : finishedRows) f.store(0);
  auto job = [&](size_t begin, size_t end) {
    std::vector<unsigned char> gathered;
    for (size_t j = begin; j < end; ++j) {
      uint32_t* dst = out + j * static_cast<size_t>(outW);
      const int boxRow = static_cast<int>(j) + oy0 - y0;
      if (boxRow < 0 || boxRow >= ny) {
        finals.fill(dst, outW);
      } else {
        const int r = rows[boxRow] / h, v = rows[boxRow] - r * h;
        const Cell* const* rowCells = cellAt + static_cast<size_t>(r) * spotsW;
        for (const Run& run : runs) {
          const Cell* cell = run.spot < 0 ? nullptr : rowCells[run.spot];
          if (!cell) {
            finals.fill(dst + run.first, run.count);
          } else if (run.sideBySide) {
            finals.run(*cell, v, run.texel, dst + run.first, run.count);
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
      finishedRows[static_cast<int>(j) / bandRows].fetch_add(1, std::memory_order_release);
    }
  };
  workers().start(static_cast<size_t>(outH), 16, job);

  glActiveTexture(GL_TEXTURE0);
  reserve(g.finished, outW, outH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  GLint read = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  if (!g.finishedFbo) {
    glGenFramebuffers(1, &g.finishedFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.finishedFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g.finished.id, 0);
  } else {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g.finishedFbo);
  }
  // Every pixel the clear would set is set here then: it is left out.
  ofInternal::coverClear(ox0, oy0, ox1, oy1);
  for (int band = 0; band < bands; ++band) {
    const int first = band * bandRows, count = std::min(outH, first + bandRows) - first;
    while (finishedRows[band].load(std::memory_order_acquire) < count) std::this_thread::yield();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, outW, count, GL_RGBA, GL_UNSIGNED_BYTE,
                    out + static_cast<size_t>(first) * outW);
    // Same format, no scaling: the driver can copy the rows as they are.
    glBlitFramebuffer(0, first, outW, first + count, ox0, oy0 + first, ox1, oy0 + first + count,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  workers().wait();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
}

void drawLattice(GLObjects& g, Batch& b, const ofColor* under) {
  const int w = b.cellW, h = b.cellH;
  const int boxW = (b.maxC - b.minC + 1) * w, boxH = (b.maxR - b.minR + 1) * h;
  AxisMaps m;
  if (!separableTransform(m)) {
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
  static std::vector<float> columns, rows;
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
                                 : exact ? (white ? g.exactOverWhite : g.exact) : g.filtered;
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

void drawLoose(GLObjects& g, Batch& b, const ofColor* under) {
  // Shelves of cells in one texture, as many textures as it takes.
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  int width = 1024;
  for (const LooseCell& c : b.loose) width = std::max(width, c.w);
  width = std::min(width, static_cast<int>(maxSize));
  std::vector<uint32_t> atlas;
  std::vector<Quad> quads;
  size_t next = 0;
  while (next < b.loose.size()) {
    atlas.clear();
    quads.clear();
    int x = 0, y = 0, shelf = 0;
    size_t i = next;
    for (; i < b.loose.size(); ++i) {
      const LooseCell& c = b.loose[i];
      if (c.w > width || c.h > maxSize) continue;  // larger than any texture: not drawable
      if (x + c.w > width) {
        y += shelf;
        x = shelf = 0;
      }
      if (y + c.h > maxSize) break;
      atlas.resize(static_cast<size_t>(width) * std::max<size_t>(atlas.size() / width, size_t(y + c.h)));
      for (int v = 0; v < c.h; ++v)
        std::memcpy(&atlas[static_cast<size_t>(y + v) * width + x], &b.looseTexels[c.offset + size_t(v) * c.w],
                    size_t(c.w) * 4);
      quads.push_back({c.x, c.y, c.drawW, c.drawH, float(x), float(y), float(c.w), float(c.h)});
      x += c.w;
      shelf = std::max(shelf, c.h);
    }
    next = i;
    if (quads.empty()) continue;
    int height = static_cast<int>(atlas.size() / width);
    glActiveTexture(GL_TEXTURE0);
    reserve(g.looseTexture, width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());
    drawQuads(g, quads, g.looseTexture, b.key, under != nullptr, under);
  }
}

// Without shaders, cell by cell: the steps of the three-pass drawing after
// its buffers (the three tinted layers made here and drawn multiplied), or
// the grey still as a grey texture in its colour.
void drawCellByCell(GLObjects& g, Batch& b) {
  std::vector<unsigned char> pixels;
  auto upload = [&](Texture& t, int w, int h, GLint internalFormat, GLenum format) {
    if (t.id && (t.width != w || t.height != h)) {
      glDeleteTextures(1, &t.id);
      t = Texture{};
    }
    reserve(t, w, h, internalFormat, format, GL_UNSIGNED_BYTE, GL_LINEAR);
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
          pixels[static_cast<size_t>(v) * w + u] = static_cast<unsigned char>(texels[static_cast<size_t>(v) * stride + u]);
      stillBlending(b.key);
      glColor4ub(GLubyte(b.key.tone.r), GLubyte(b.key.tone.g), GLubyte(b.key.tone.b), GLubyte(b.key.tone.a));
      upload(g.still, w, h, GL_LUMINANCE8, GL_LUMINANCE);
      ofInternal::texturedQuad(x, y, dw, dh);
    } else {
      glEnable(GL_BLEND);
      glBlendFunc(GL_DST_COLOR, GL_ZERO);
      glColor4ub(255, 255, 255, static_cast<GLubyte>(texels[0] >> 24));
      pixels.resize(static_cast<size_t>(w) * h * 3);
      for (int k = 0; k < 3; ++k) {
        int tint[3] = {(b.key.tints[k] >> 16) & 0xff, (b.key.tints[k] >> 8) & 0xff, b.key.tints[k] & 0xff};
        for (int v = 0; v < h; ++v)
          for (int u = 0; u < w; ++u) {
            int grey = static_cast<int>((texels[static_cast<size_t>(v) * stride + u] >> (8 * k)) & 0xff);
            unsigned char* px = &pixels[(static_cast<size_t>(v) * w + u) * 3];
            for (int ch = 0; ch < 3; ++ch)
              px[ch] = static_cast<unsigned char>(tint[ch] + mul255(grey, 255 - tint[ch]));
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
        if (b.taken[static_cast<size_t>(r) * b.spotsX + c] != b.generation) continue;
        const uint32_t* texels = b.lattice.get() + static_cast<size_t>(r) * b.cellH * kSpan + size_t(c) * b.cellW;
        one(texels, kSpan, b.cellW, b.cellH, float(c * b.cellW), float(r * b.cellH), float(b.cellW),
            float(b.cellH));
      }
  }
  for (const LooseCell& c : b.loose)
    one(&b.looseTexels[c.offset], size_t(c.w), c.w, c.h, c.x, c.y, c.drawW, c.drawH);
}

void startNextBatch(Batch& b) {
  b.queued = false;
  b.any = false;
  b.cells.clear();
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
  const bool finished = g.shaders && b.any && uniform && latticeFinishable(b, m);
  // Everything else draws over the frame's clear.
  if (!finished) ofInternal::settleClear();
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  if (b.any && !finished) gatherLattice(b);
  if (!b.loose.empty()) gatherLoose(b);
  if (g.shaders) {
    if (finished) {
      drawLatticeFinished(g, b, m, clearColour);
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
  for (const LooseCell& c : b.loose)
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
    if (!b.lattice) b.lattice.reset(new uint32_t[static_cast<size_t>(kSpan) * kSpan]);
  }
  return freeSpot(b, w, h, x, y, drawW, drawH, c, r);
}

// Queues a cell into the lattice at spot (c, r).
inline void takeSpot(Batch& b, int c, int r, const unsigned char* const grey[3], const int stride[3], uint32_t alpha) {
  b.cells.emplace_back(grey, stride, alpha, static_cast<uint32_t>(r * b.spotsX + c));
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

}  // namespace

namespace {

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
    b.loose.push_back({Cell(grey, stride, alpha, 0), x, y, drawW, drawH, w, h, b.looseSize});
    b.looseSize += static_cast<size_t>(w) * h;
  }
  b.queued = true;
  ofInternal::setDeferredFlush(&flushQueued);
}

}  // namespace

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
