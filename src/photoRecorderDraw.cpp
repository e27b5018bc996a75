// Drawing of one cell: the recording, empty, plain and composite views.

#include <GL/glew.h>

#include <cstddef>
#include <vector>

#include "ofCellImages.h"
#include "ofGraphics.h"
#include "photoRecorder.h"

namespace {
const int kFarLagFrames = 10;
const int kMagentaTint = 0xC537B7;
const int kYellowTint = 0xFFD832;
const int kBlueTint = 0x27A7DF;

int wrapIndex(int i, int n) {
  if (i >= 0 && i < n) return i;
  if (i < 0 && i >= -n) return i + n;
  return ((i % n) + n) % n;
}

// Frame i into image as a grey picture, read with the clip's row stride.
void loadFrame(ofImage& image, const PhotoRecorder& r, int i) {
  image.setFromPixels(r.frames.data(i), r.width, r.height, OF_IMAGE_GRAYSCALE, true, r.frames.stride(i, r.width));
}

void drawRecordingView(PhotoRecorder& r, int n) {
  ofSetColor(255, 255, 255, 255);
  float w = static_cast<float>(r.width), h = static_cast<float>(r.height), b = static_cast<float>(r.borderWidth);
  if (n > 0) {
    loadFrame(r.imageNow, r, n - 1);
    r.imageNow.draw(r.xpos, r.ypos, w, h);
  }
  ofRect(r.xpos, r.ypos, w, b);
  ofRect(r.xpos, r.ypos + h - b, w, b);
  ofRect(r.xpos, r.ypos + b, b, h - 2 * b);
  ofRect(r.xpos + w - b, r.ypos + b, b, h - 2 * b);
}

bool g_referenceDrawing = false;

// The composite as the steps give it: each layer rendered into its buffer,
// read back and drawn multiplied. Kept to check the one-pass drawing.
void drawCompositeReference(PhotoRecorder& r, int n) {
  // The play head is in range after every update; wrapping keeps the
  // indexes inside the clip whatever it holds.
  int c = wrapIndex(r.currentFrame, n);
  struct Layer {
    ofFbo& fbo;
    ofImage& image;
    int frame;
    int tint;
  };
  Layer layers[3] = {{r.fboLag, r.imageLag, wrapIndex(c - r.lagFrames, n), kMagentaTint},
                     {r.fboFarLag, r.imageFarLag, wrapIndex(c - kFarLagFrames, n), kYellowTint},
                     {r.fboNow, r.imageNow, c, kBlueTint}};
  float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  for (Layer& l : layers) {
    l.fbo.begin();
    ofSetColor(255, 255, 255, 255);
    loadFrame(l.image, r, l.frame);
    l.image.draw(0, 0, w, h);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    ofSetHexColor(l.tint);
    ofRect(0, 0, w, h);
    glDisable(GL_BLEND);
    l.fbo.end();
  }
  ofSetColor(255, 255, 255, static_cast<int>(r.alpha * 255));
  glEnable(GL_BLEND);
  glBlendFunc(GL_DST_COLOR, GL_ZERO);
  for (Layer& l : layers) {
    ofPixels pixels;
    l.fbo.readToPixels(pixels);
    l.image.setFromPixels(pixels.getPixels(), r.width, r.height, OF_IMAGE_COLOR);
    l.image.draw(r.xpos, r.ypos, w, h);
  }
  glDisable(GL_BLEND);
}

// The same picture in one pass (the frames are read, and the drawing is
// done, with the other cells' at the next flush), and the state that alpha
// blending and the three multiplied drawings leave.
void drawCompositeView(PhotoRecorder& r, int n) {
  int c = wrapIndex(r.currentFrame, n);
  const int layers[3] = {wrapIndex(c - r.lagFrames, n), wrapIndex(c - kFarLagFrames, n), c};
  const unsigned char* grey[3];
  int strides[3];
  for (int k = 0; k < 3; ++k) {
    grey[k] = r.frames.data(layers[k]);
    strides[k] = r.frames.stride(layers[k], r.width);
  }
  static const int tints[3] = {kMagentaTint, kYellowTint, kBlueTint};
  int alpha = static_cast<int>(r.alpha * 255);
  float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  ofDrawTintedComposite(grey, strides, tints, r.width, r.height, r.xpos, r.ypos, w, h, alpha);
  ofSetColor(255, 255, 255, alpha);
  ofSetBlending(false, GL_DST_COLOR, GL_ZERO);
}

// A grey source of 255 for empty cells, at least w by h; it grows only with
// nothing queued, since queued images are read at the flush.
const unsigned char* whiteFrame(int w, int h) {
  static std::vector<unsigned char> white;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (white.size() < n) {
    ofFlushDeferredDrawing();
    white.assign(n, 255);
  }
  return white.data();
}

// The plain and empty views in one pass with the other cells': the newest
// frame, or white for the rectangle, as a grey image in the current colour
// under alpha blending (set as alpha blending sets it).
void drawStill(PhotoRecorder& r, int n) {
  ofSetBlending(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  const unsigned char* grey = n > 0 ? r.frames.data(n - 1) : whiteFrame(r.width, r.height);
  int stride = n > 0 ? r.frames.stride(n - 1, r.width) : r.width;
  ofDrawGreyImage(grey, stride, r.width, r.height, r.xpos, r.ypos, w, h);
}

}  // namespace

void PhotoRecorder::setReferenceDrawingForTesting(bool on) { g_referenceDrawing = on; }

void PhotoRecorder::draw() {
  int n = getNumFrames();
  if (recording) {
    drawRecordingView(*this, n);
    return;
  }
  if (!g_referenceDrawing) {
    // Each sets all the blending that alpha blending would have set.
    if (n > minEffectFrames) {
      drawCompositeView(*this, n);
      return;
    }
    if (n > 0 || ofGetFill()) {
      drawStill(*this, n);
      return;
    }
  }
  ofEnableAlphaBlending();
  if (n > minEffectFrames) {
    drawCompositeReference(*this, n);
  } else if (n == 0) {
    ofRect(xpos, ypos, static_cast<float>(width), static_cast<float>(height));
  } else {
    loadFrame(imageNow, *this, n - 1);
    imageNow.draw(xpos, ypos, static_cast<float>(width), static_cast<float>(height));
  }
}
