#pragma once
// Drawing state and primitives, in window (or off-screen buffer) coordinates.
// The state (colour, fill, line width, blending) is kept across calls and
// frames; nothing here resets it behind the caller's back.

#include <cstdint>

struct ofColor {
  int r = 255, g = 255, b = 255, a = 255;
};

// ---- colour -----------------------------------------------------------
// The colour and blending setters leave their GL call out while GL is known
// to hold the value already: since the same call, nothing here has drawn
// or changed blending. State that GL calls outside the platform change is
// seen again after the next drawing call of the platform.
void ofSetColor(int r, int g, int b);  // alpha 255
void ofSetColor(int r, int g, int b, int a);
void ofSetHexColor(int hexColor);  // 0xRRGGBB, alpha 255
ofColor ofGetCurrentColor();

// ---- background -------------------------------------------------------
// Sets the colour the frame loop clears with; does not clear at once.
void ofBackground(int r, int g, int b, int a = 255);
ofColor ofGetBackground();
void ofSetBackgroundAuto(bool automatic);
bool ofGetBackgroundAuto();

// ---- style ------------------------------------------------------------
void ofFill();
void ofNoFill();
bool ofGetFill();
void ofSetLineWidth(float width);
float ofGetLineWidth();
void ofEnableAlphaBlending();
void ofDisableAlphaBlending();
// Blending on or off with the factors (glBlendFunc) and the add equation.
void ofSetBlending(bool enabled, unsigned srcFactor, unsigned dstFactor);
void ofEnableSmoothing();
void ofDisableSmoothing();

// Saves and restores colour, fill, line width and blending (the slider
// panel wraps its own drawing in these).
void ofPushStyle();
void ofPopStyle();

// ---- transform ----------------------------------------------------------
void ofScale(float x, float y, float z = 1);
void ofTranslate(float x, float y, float z = 0);
void ofPushMatrix();
void ofPopMatrix();

// ---- deferred drawing -----------------------------------------------------
// Draws what was queued to be drawn later (the cells' composites), into the
// target and under the transform it was queued for. Every drawing call of
// the platform, a change of transform or target, the end of each frame and
// the test runner's read-back call it first, so the order of what lands in
// a target is the order of the calls.
void ofFlushDeferredDrawing();
// The same for what is queued alone: nothing happens when nothing waits.
// For code that must have queued drawings done before it changes what they
// read (a clip's frames), and draws nothing itself.
void ofFlushQueuedDrawing();

// ---- shapes (top-left rectangle mode) -----------------------------------
void ofRect(float x, float y, float w, float h);
void ofLine(float x1, float y1, float x2, float y2);
void ofCircle(float x, float y, float radius);
