#pragma once

#include <string>
#include <vector>

#include "TextManager.h"
#include "cursor.h"
#include "memoryRecorder.h"
#include "ofAppRunner.h"
#include "ofTrueTypeFont.h"
#include "ofVideo.h"
#include "ofxMidi.h"
#include "ofxOpenCv.h"
#include "ofxXmlSettings.h"
#include "photoRecorder.h"

class testApp : public ofBaseApp {
 public:
  void setup() override;
  void update() override;
  void draw() override;
  void exit() override;
  void windowResized(int w, int h) override;
  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  using ofBaseApp::mouseReleased;

  void initVideo();
  void startRecord();
  // kept: the memory's copy of frame, which the cell then shows its
  // rectangle of rather than a copy, where the rectangle lies inside.
  void cropCell(const unsigned char* frame, PhotoRecorder& cell, const SharedPixels& kept = nullptr);
  // cropCell for every cell, kept being the memory's newest frame.
  void cropEveryCell(const unsigned char* frame, const SharedPixels& kept);

  void updatePositions();
  void resetStage();
  void incrementV();
  void decrementV();
  void incrementH();
  void decrementH();
  void drawgrid();

  void updateOffsets();
  void updateOffsetAmount(float v);
  void updateShuffle(int n);
  void shuffle();

  void snapToGrid(int i);
  void updateGrid();

  void populateFromMemory();

  ofVideoGrabber grabber;
  int camWidth = 0, camHeight = 0;
  ofxCvColorImage colorImg;
  ofxCvGrayscaleImage grayImage;
  bool isRecording = false;
  float drawScale = 1;
  int startupFrames = 0;
  int columns = 4, rows = 3;
  int cellWidth = 0, cellHeight = 0;
  int numCells = 0;
  std::vector<PhotoRecorder> recorders;
  std::vector<int> movedCells;
  int currentRecording = -1;
  int offsetAmount = 20;
  int videoStarted = 0;
  bool mouseIsDown = false;
  int dragOffsetX = 0, dragOffsetY = 0;
  bool recordEnabled = true;
  bool recordWholeFrame = true;
  MemoryRecorder memoryRecorder;
  int frameRate = 30;
  bool guiVisible = true;
  bool showCursor = false;
  CursorPoint cursor;
  ofxXmlSettings settings;
  ofTrueTypeFont largeFont;
  std::string movieFolder;
  int colorMode = 1;
  TextManager textManager;
  float brightness = 0, contrast = 0;
  // 31: no resync before the first shift or arrow key.
  int resyncCounter = 31;
  ofVideoPlayer movie;
  ofxMidiOut midiOut;
  bool showGrid = false;

 private:
  // Window pixels to frame pixels by the draw scale; false while the scale
  // is not a usable number (a window shrunk to nothing).
  bool toFramePixels(int x, int y, int& gx, int& gy) const;
  // Whether the cell's rectangle at its place lies inside the frame.
  bool insideFrame(const PhotoRecorder& cell) const;

  // Scratch of the update and the shuffle, kept for their room. The crop
  // buffer serves crops on the update's thread only: the workers crop
  // cells that lie inside the frame, which need none.
  std::vector<unsigned char> cropBuffer;
  std::vector<unsigned char> croppedByWorkers;
  std::vector<int> shuffleDraws;
};
