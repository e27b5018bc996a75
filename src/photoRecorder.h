#pragma once
// One cell of the grid: a clip of up to 300 grey frames of its own rectangle,
// looped by a play head, with a position that moves at once or animated and
// an opacity that fades in.

#include "frameClip.h"
#include "ofImage.h"
#include "ofxTweenzor.h"

// What a cell holds. Every scalar has a start value, so that copying a cell
// never reads an unset one.
struct PhotoRecorderState {
  int column = 0;
  int row = 0;
  int width = 0;
  int height = 0;
  float xpos = 0;
  float ypos = 0;
  float targetX = 0;
  float targetY = 0;
  bool recording = false;
  int currentFrame = 0;
  int minEffectFrames = 20;
  FrameClip frames;
  ofImage imageNow, imageLag, imageFarLag;
  int maxFrames = 300;
  float alpha = 1.0f;
  int lagFrames = 6;
  int borderWidth = 10;
  ofFbo fboLag, fboFarLag, fboNow;
};

// The animations of the position and the opacity go with the cell: a copy
// shares the frames and starts with none of its own; destroying a cell or
// assigning over it cancels its animations, their listeners uncalled;
// moving cells (vector growth) and swapping them (the shuffle, with swap)
// takes them along, listeners included.
class PhotoRecorder : public Tweened<PhotoRecorder, PhotoRecorderState, &PhotoRecorderState::xpos,
                                     &PhotoRecorderState::ypos, &PhotoRecorderState::alpha> {
 public:
  void init(int x, int y, int w, int h);
  void setFromPixels(const unsigned char* pixels, int w, int h);
  // The newest frame is the cell's rectangle in owner's pixels, rows stride
  // bytes apart, shown from there without a copy.
  void setFromSharedPixels(const SharedPixels& owner, const unsigned char* pixels, int stride);
  // Whether setFromSharedPixels would copy the frame into the cell's own
  // clip and touch nothing else, so that cells may take their frames at the
  // same time on several threads (with no drawing queued).
  bool takesSharedFrameInPlace() const;
  void update();
  void draw();
  // Tests only: the views drawn by their literal steps (an image or a
  // rectangle each, the composite through three off-screen buffers read
  // back), to compare the one-pass drawing with.
  static void setReferenceDrawingForTesting(bool on);

  int getNumFrames() const { return frames.size(); }
  int getCurrentFrame() const { return currentFrame; }
  void setCurrentFrame(int f);
  void setOffset(int n);
  void clear();
  void record() { recording = true; }
  void play() { recording = false; }

  int getColumn() const { return column; }
  int getRow() const { return row; }
  void setColumn(int c) { column = c; }
  void setRow(int r) { row = r; }
  int getXpos() const { return static_cast<int>(xpos); }
  int getYpos() const { return static_cast<int>(ypos); }

  void setPosition(int x, int y, bool animate);
  void fadeIn();
  void onCompleteX(float value);
  void onCompleteY(float value);

  // Read access for the drawing and the tests.
  // Pixels of frame i (0 the oldest), or null outside the clip.
  const unsigned char* getFrame(int i) const;
  // Bytes from one row of frame i to the next.
  int getFrameStride(int i) const { return frames.stride(i, width); }
  FrameRef getFrameBuffer(int i) const { return frames[i]; }
  float getAlpha() const { return alpha; }
  bool isRecording() const { return recording; }
  int getWidth() const { return width; }
  int getHeight() const { return height; }
  float getTargetX() const { return targetX; }
  float getTargetY() const { return targetY; }
};
