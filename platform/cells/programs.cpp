#include <algorithm>

#include "internal.h"
#include "ofUtils.h"

namespace ofCells {

GLObjects& gl() {
  static GLObjects* g = new GLObjects;
  return *g;
}

namespace {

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

}  // namespace

void makeObjects(GLObjects& g) {
  g.tried = true;
  if (GLEW_VERSION_3_0) {
    const char* still = "#define STILL\n";
    g.shaders = link(g.exact, kVertexPlain, kFragmentLatticeExact) &&
                link(g.exactOverWhite, kVertexPlain, kFragmentLatticeExact, "#define OVER_WHITE\n") &&
                link(g.filtered, kVertexPlain, kFragmentLatticeFiltered) &&
                link(g.loose, kVertexLoose, kFragmentLoose) &&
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

}  // namespace ofCells
