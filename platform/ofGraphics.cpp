/*
 * Keeps the drawing state in file-level variables beside OpenGL's own and draws shapes in
 * immediate mode. Shapes and transform changes first run the registered flush, so queued drawing
 * lands before them. The frame's clear is held back: clearTarget records it, then settleClear
 * makes it before a drawing, or coverClear drops its colour part when a drawing replaces the whole
 * target. g_stateEpoch ties the colour and blending shadows to what GL holds, and moving it on
 * makes both stale at once. g_target separately remembers whether a framebuffer still holds
 * nothing but its clear colour.
 */
#include "ofGraphics.h"

#include "ofAppInternal.h"

#include <GL/glew.h>

#include <cmath>
#include <vector>

namespace {
ofColor g_color;
ofColor g_background{200, 200, 200, 255};
bool g_backgroundAuto = true;
bool g_fill = true;
float g_lineWidth = 1;

struct Style {
  ofColor color;
  bool fill;
  float lineWidth;
  GLboolean blend;
  GLint srcRGB, dstRGB, srcAlpha, dstAlpha, equation;
};
std::vector<Style> g_styles;

// Moves on with every drawing call and every change of blending that the
// shadows below do not follow; a shadow still of the current epoch is what
// GL holds, and setting the same again is left out (the cells set their
// colour and blending once each, many thousand times a frame).
unsigned long g_stateEpoch = 1;
// The blending last known to be in GL, with one factor pair for both colour and alpha and the add
// equation implied. Epoch 0 lies behind the starting g_stateEpoch of 1, so the first setting
// reaches GL.
struct BlendSet {
  unsigned long epoch = 0;
  bool enabled = false;
  unsigned src = 0, dst = 0;
} g_blendSet;
struct ColorSet {
  unsigned long epoch = 0;
  ofColor color;
} g_colorSet;

// Good for one call: flushDeferredForTransform empties it before calling it, so whoever queues
// drawing again must register again. Null means that nothing waits.
void (*g_deferredFlush)() = nullptr;

// The current target right after the frame's clear holds the clear colour
// alone until something is drawn.
struct Target {
  // Starts as true so that targetHoldsOnly promises nothing before a clear has been noted.
  bool drawn = true;
  ofColor colour;
  GLint framebuffer = 0;
} g_target;

// The frame's clear, not yet made: a drawing that writes the whole target
// outright makes it needless.
struct PendingClear {
  bool pending = false;
  ofColor colour;
  GLint framebuffer = 0;
  int width = 0, height = 0;
} g_clear;

// Nothing keeps a clear from any pixel: no scissor, no mask.
bool clearReachesAll() {
  // The false starting values make a query that writes nothing count as a mask, which leads to the
  // plain, immediate clear.
  GLboolean colour[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE}, depth = GL_FALSE;
  glGetBooleanv(GL_COLOR_WRITEMASK, colour);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth);
  // Rasterizer discard also drops glClear. The version test comes first because older contexts
  // don't know the name and would raise an error.
  if (GLEW_VERSION_3_0 && glIsEnabled(GL_RASTERIZER_DISCARD)) return false;
  return colour[0] && colour[1] && colour[2] && colour[3] && depth && !glIsEnabled(GL_SCISSOR_TEST);
}

const int kCircleResolution = 22;
}  // namespace

void ofSetColor(int r, int g, int b) { ofSetColor(r, g, b, 255); }

// g_color is updated even when the GL call is left out, so ofGetCurrentColor and ofPushStyle see
// the latest colour. Components belong in 0 to 255, as the casts below keep only their low eight
// bits.
void ofSetColor(int r, int g, int b, int a) {
  g_color = {r, g, b, a};
  const ofColor& last = g_colorSet.color;
  if (g_colorSet.epoch == g_stateEpoch && last.r == r && last.g == g && last.b == b && last.a == a) return;
  glColor4ub(static_cast<GLubyte>(r), static_cast<GLubyte>(g), static_cast<GLubyte>(b), static_cast<GLubyte>(a));
  g_colorSet = {g_stateEpoch, g_color};
}

// 0xFF8000 gives 255, 128, 0. Bits above the lowest 24 are masked away.
void ofSetHexColor(int hex) { ofSetColor((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, 255); }

ofColor ofGetCurrentColor() { return g_color; }

void ofBackground(int r, int g, int b, int a) { g_background = {r, g, b, a}; }
ofColor ofGetBackground() { return g_background; }
void ofSetBackgroundAuto(bool automatic) { g_backgroundAuto = automatic; }
bool ofGetBackgroundAuto() { return g_backgroundAuto; }

void ofFill() { g_fill = true; }
void ofNoFill() { g_fill = false; }
bool ofGetFill() { return g_fill; }

void ofSetLineWidth(float width) {
  // GL rejects a width that is not positive and keeps the one in force.
  g_lineWidth = width;
  glLineWidth(width);
  // Takes the error that the rejected width has just raised, so that a later glGetError doesn't
  // report it against some other call.
  if (width <= 0) glGetError();
}

float ofGetLineWidth() { return g_lineWidth; }

void ofEnableAlphaBlending() {
  // The calls below go round g_blendSet, so the epoch must move on or ofSetBlending could skip a
  // change that is needed. The colour shadow goes stale too, which costs at most one repeated
  // glColor4ub.
  ++g_stateEpoch;
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ofDisableAlphaBlending() {
  ++g_stateEpoch;
  glDisable(GL_BLEND);
}

void ofSetBlending(bool enabled, unsigned srcFactor, unsigned dstFactor) {
  if (g_blendSet.epoch == g_stateEpoch && g_blendSet.enabled == enabled && g_blendSet.src == srcFactor &&
      g_blendSet.dst == dstFactor)
    return;
  glBlendEquation(GL_FUNC_ADD);
  // The factors are set even with blending off, since GL keeps them and g_blendSet records them as
  // held.
  glBlendFunc(srcFactor, dstFactor);
  if (enabled)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  // Recorded under the current epoch without moving it on, so the colour shadow stays valid and
  // code that sets colour and blending in turn can still skip repeats.
  g_blendSet = {g_stateEpoch, enabled, srcFactor, dstFactor};
}

void ofFlushDeferredDrawing() {
  ofInternal::flushDeferred();
  // The callers are about to draw, so the target counts as drawn even if nothing was queued.
  g_target.drawn = true;
}

void ofFlushQueuedDrawing() {
  // With nothing queued, the epoch, the pending clear and g_target all stay as they are, so
  // calling this often costs only a test.
  if (g_deferredFlush) ofFlushDeferredDrawing();
}

void ofEnableSmoothing() {
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
}

void ofDisableSmoothing() { glDisable(GL_LINE_SMOOTH); }

void ofPushStyle() {
  // Blending is read from GL and not from g_blendSet, which may be stale and can't hold separate
  // alpha factors.
  Style s{g_color, g_fill, g_lineWidth, glIsEnabled(GL_BLEND), 0, 0, 0, 0, 0};
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.srcRGB);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.dstRGB);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.srcAlpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.dstAlpha);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &s.equation);
  g_styles.push_back(s);
}

void ofPopStyle() {
  if (g_styles.empty()) return;
  // Must come before ofSetColor, so that the colour is sent to GL whatever the shadow says, and so
  // that g_blendSet is stale once the GL calls below have changed blending without recording it.
  ++g_stateEpoch;
  Style s = g_styles.back();
  g_styles.pop_back();
  ofSetColor(s.color.r, s.color.g, s.color.b, s.color.a);
  g_fill = s.fill;
  // A saved width that isn't positive goes back into g_lineWidth alone; passing it to GL would
  // raise an error.
  if (s.lineWidth > 0) glLineWidth(s.lineWidth);
  g_lineWidth = s.lineWidth;
  if (s.blend)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  glBlendFuncSeparate(static_cast<GLenum>(s.srcRGB), static_cast<GLenum>(s.dstRGB), static_cast<GLenum>(s.srcAlpha),
                      static_cast<GLenum>(s.dstAlpha));
  glBlendEquation(static_cast<GLenum>(s.equation));
}

void ofScale(float x, float y, float z) {
  // Queued drawing belongs to the matrix in force until now, so it has to be drawn before the
  // matrix changes. The pending clear isn't forced here, because a clear ignores transforms.
  ofInternal::flushDeferredForTransform();
  glScalef(x, y, z);
}
void ofTranslate(float x, float y, float z) {
  ofInternal::flushDeferredForTransform();
  glTranslatef(x, y, z);
}
void ofPushMatrix() {
  ofInternal::flushDeferredForTransform();
  glPushMatrix();
}
void ofPopMatrix() {
  ofInternal::flushDeferredForTransform();
  glPopMatrix();
}

void ofRect(float x, float y, float w, float h) {
  ofFlushDeferredDrawing();
  // The corners run round the rectangle, so the same four vertices serve as a filled quad and as a
  // closed outline.
  glBegin(g_fill ? GL_QUADS : GL_LINE_LOOP);
  glVertex2f(x, y);
  glVertex2f(x + w, y);
  glVertex2f(x + w, y + h);
  glVertex2f(x, y + h);
  glEnd();
}

void ofLine(float x1, float y1, float x2, float y2) {
  ofFlushDeferredDrawing();
  glBegin(GL_LINES);
  glVertex2f(x1, y1);
  glVertex2f(x2, y2);
  glEnd();
}

void ofCircle(float x, float y, float radius) {
  ofFlushDeferredDrawing();
  glBegin(g_fill ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
  // All the vertices lie on the rim. The fan opens from the first of them, which fills the polygon
  // without a centre point because it is convex. Step 0 gives (x + radius, y) and step 11 of 22,
  // half a turn, gives (x - radius, y).
  for (int i = 0; i < kCircleResolution; ++i) {
    double a = 2 * M_PI * i / kCircleResolution;
    glVertex2f(x + radius * static_cast<float>(std::cos(a)), y + radius * static_cast<float>(std::sin(a)));
  }
  glEnd();
}

namespace ofInternal {
void setDeferredFlush(void (*flush)()) { g_deferredFlush = flush; }

// Runs the queue but leaves the pending clear alone. The epoch moves on even with nothing queued,
// because the callers go on to draw or to change GL state.
void flushDeferredForTransform() {
  ++g_stateEpoch;
  if (void (*flush)() = g_deferredFlush) {
    // Emptied before the call, so platform calls made inside the flush that come back here don't
    // start it again.
    g_deferredFlush = nullptr;
    flush();
  }
}

void flushDeferred() {
  // The queue goes first because a drawing in it may cover the whole target and spare the colour
  // clear. A flush that draws must therefore call coverClear or settleClear before its first
  // write; otherwise the clear made below would wipe out what it drew.
  flushDeferredForTransform();
  settleClear();
}

void clearTarget(const ofColor& colour, int w, int h) {
  glClearColor(colour.r / 255.f, colour.g / 255.f, colour.b / 255.f, colour.a / 255.f);
  // Has to run before g_clear is filled in, as it reads the framebuffer binding that is stored
  // there.
  noteTargetCleared(colour);
  // Under a scissor or mask the clear is made at once, with those limits. Only a clear that
  // reaches every pixel may wait, because settleClear lifts such limits when it makes it.
  if (!clearReachesAll()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return;
  }
  g_clear = {true, colour, g_target.framebuffer, w, h};
}

void settleClear() {
  if (!g_clear.pending) return;
  // Reset first, so the clear is made once however many drawings follow.
  g_clear.pending = false;
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  if (framebuffer != g_clear.framebuffer)
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(g_clear.framebuffer));
  // As it would have been made at the frame's start: in its colour, over
  // every pixel, whatever was set since.
  GLfloat current[4] = {0, 0, 0, 0};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, current);
  const bool plain = clearReachesAll();
  GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}, depthMask = GL_TRUE;
  GLboolean scissor = GL_FALSE, discard = GL_FALSE;
  // The masks are read, opened and later put back only when something would hold the clear back;
  // the usual case spares those calls.
  if (!plain) {
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    discard = GLEW_VERSION_3_0 && glIsEnabled(GL_RASTERIZER_DISCARD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    if (discard) glDisable(GL_RASTERIZER_DISCARD);
  }
  const ofColor& c = g_clear.colour;
  glClearColor(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Puts back the clear colour that was in force, which may have been changed since clearTarget
  // set its own.
  glClearColor(current[0], current[1], current[2], current[3]);
  if (!plain) {
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);
    glDepthMask(depthMask);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (discard) glEnable(GL_RASTERIZER_DISCARD);
  }
  if (framebuffer != g_clear.framebuffer) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
}

// Tells a caller the size it would have to cover to make the pending clear needless. It changes
// nothing itself, and w and h are left untouched when it returns false.
bool clearCoverable(int& w, int& h) {
  if (!g_clear.pending) return false;
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  // A scissor or mask set since the clear may keep the writing from some of
  // its pixels.
  if (framebuffer != g_clear.framebuffer || g_clear.width <= 0 || g_clear.height <= 0 || !clearReachesAll())
    return false;
  w = g_clear.width;
  h = g_clear.height;
  return true;
}

// Call this before drawing a rectangle that replaces every pixel it covers, without blending. With
// an 800 by 600 clear pending, (0, 0, 800, 600) drops the colour clear, while (0, 0, 799, 600)
// leaves a column bare and so has the full clear made first.
void coverClear(int x0, int y0, int x1, int y1) {
  int w = 0, h = 0;
  if (clearCoverable(w, h) && x0 <= 0 && y0 <= 0 && x1 >= w && y1 >= h) {
    g_clear.pending = false;
    GLint depthBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    // The drawing stands in for the colour clear only, so a depth buffer still needs its own.
    if (depthBits > 0) glClear(GL_DEPTH_BUFFER_BIT);
    return;
  }
  settleClear();
}

void noteTargetCleared(const ofColor& colour) {
  g_target.drawn = false;
  g_target.colour = colour;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &g_target.framebuffer);
}

// For drawing that doesn't go through ofFlushDeferredDrawing, which sets the same flag;
// flushDeferred doesn't set it.
void noteTargetDrawn() { g_target.drawn = true; }

void currentBlending(Blending& b) {
  if (g_blendSet.epoch == g_stateEpoch) {
    b = Blending{g_blendSet.enabled, g_blendSet.src, g_blendSet.dst, g_blendSet.src,
                 g_blendSet.dst,     GL_FUNC_ADD,    GL_FUNC_ADD};
    return;
  }
  // Separate alpha factors or other equations don't fit in g_blendSet, so while they are in force
  // each call comes back here and asks GL again.
  readBlending(b);
  // What GL holds now is known until the next change.
  if (b.srcRGB == b.srcAlpha && b.dstRGB == b.dstAlpha && b.equationRGB == GL_FUNC_ADD &&
      b.equationAlpha == GL_FUNC_ADD)
    g_blendSet = {g_stateEpoch, b.enabled, b.srcRGB, b.dstRGB};
}

void readBlending(Blending& b) {
  GLint v[6] = {0, 0, 0, 0, 0, 0};
  b.enabled = glIsEnabled(GL_BLEND) == GL_TRUE;
  glGetIntegerv(GL_BLEND_SRC_RGB, &v[0]);
  glGetIntegerv(GL_BLEND_DST_RGB, &v[1]);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &v[2]);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &v[3]);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &v[4]);
  glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &v[5]);
  b.srcRGB = static_cast<unsigned>(v[0]);
  b.dstRGB = static_cast<unsigned>(v[1]);
  b.srcAlpha = static_cast<unsigned>(v[2]);
  b.dstAlpha = static_cast<unsigned>(v[3]);
  b.equationRGB = static_cast<unsigned>(v[4]);
  b.equationAlpha = static_cast<unsigned>(v[5]);
}

// The caller binds the texture and enables texturing. The texture's first row lands at y and its
// last at y + h.
void texturedQuad(float x, float y, float w, float h) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x, y);
  glTexCoord2f(1, 0);
  glVertex2f(x + w, y);
  glTexCoord2f(1, 1);
  glVertex2f(x + w, y + h);
  glTexCoord2f(0, 1);
  glVertex2f(x, y + h);
  glEnd();
}

// Neither moves the epoch on nor updates g_blendSet, so it suits putting back what currentBlending
// read. Leaving different blending in force under the same epoch would make the shadow wrong.
void applyBlending(const Blending& b) {
  glBlendEquationSeparate(b.equationRGB, b.equationAlpha);
  glBlendFuncSeparate(b.srcRGB, b.dstRGB, b.srcAlpha, b.dstAlpha);
  if (b.enabled)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
}

bool targetHoldsOnly(ofColor& colour) {
  if (g_target.drawn) return false;
  GLint framebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  // Binding another framebuffer doesn't touch g_target, so what was noted counts only for the one
  // that was cleared.
  if (framebuffer != g_target.framebuffer) return false;
  colour = g_target.colour;
  return true;
}

void resetGraphicsState() {
  // Comes first so that queued drawing is finished under the old state, and so that the epoch
  // moves on before the GL calls below go round both shadows.
  ofFlushDeferredDrawing();
  g_color = ofColor{};
  g_background = ofColor{200, 200, 200, 255};
  g_backgroundAuto = true;
  g_fill = true;
  g_lineWidth = 1;
  g_styles.clear();
  glColor4ub(255, 255, 255, 255);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glLineWidth(1);
  glDisable(GL_LINE_SMOOTH);
}
}  // namespace ofInternal
