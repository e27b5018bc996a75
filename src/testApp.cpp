/*
 * Runs a grid of video cells: each update takes a camera picture, turns it grey, cuts it into the
 * cells being recorded and steps the play heads. A whole-frame recording also goes into
 * memoryRecorder, from which the keys 1 to 4 fill a new layout. A press records or picks up a cell
 * according to recordEnabled and recordWholeFrame, set by the keys a, s and d. Changed columns or
 * rows take effect through updatePositions, which rebuilds the cells. Positions are in frame
 * pixels; draw stores the scale that toFramePixels needs for pointer coordinates.
 */
#include "testApp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

#include "ofGraphics.h"
#include "ofWorkers.h"
#include "ofxSimpleGuiToo.h"
#include "ofxTweenzor.h"

using std::cout;

// ---- start-up ---------------------------------------------------------------

namespace {
// The leading decimal integer of text, 0 when there is none; out-of-range
// numbers are held at the int limits rather than overflowing.
int leadingInt(const std::string& text) {
  // strtoll stops at the long long limits by itself, so the clamp works for any number of digits:
  // "12px" gives 12, "3000000000" gives 2147483647.
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

void testApp::setup() {
  int W = ofGetWidth();
  int H = ofGetHeight();

  if (settings.loadFile("_settings.xml")) {
    cout << "loaded" << '\n';
    // Read but never used: the start layout below overwrites columns and rows,
    // and nothing reads movieFolder. Deliberate; the file's keys stay read.
    movieFolder = settings.getValue("settings:movieFolder", "data", 0);
    columns = leadingInt(settings.getValue("settings:columns", "data", 0));
    rows = leadingInt(settings.getValue("settings:rows", "data", 0));
  } else {
    cout << "can't load " << '\n';
  }

  frameRate = 30;
  cursor.init();
  ofEnableSmoothing();
  cout << " SETUP " << '\n';

  movie.loadMovie("vancouver.mp4");
  movie.play();
  movie.setVolume(0);

  ofSetFrameRate(frameRate);
  columns = 4;
  rows = 3;
  ofHideCursor();
  grabber.initGrabber(W, H, true);

  camWidth = W;
  camHeight = H;
  cellWidth = camWidth / columns;
  cellHeight = camHeight / rows;
  colorImg.allocate(W, H);
  grayImage.allocate(W, H);

  ofEnableAlphaBlending();
  ofSetVerticalSync(true);
  ofBackground(0, 0, 0, 255);
  ofSetBackgroundAuto(true);
  videoStarted = 0;

  largeFont.loadFont("akkurat-light-webfont.ttf", 180, true, true, true, 0.3f, 0);
  largeFont.setLineHeight(170);

  isRecording = false;
  recordEnabled = true;
  offsetAmount = 20;
  currentRecording = -1;
  mouseIsDown = false;

  memoryRecorder.init(0, 0, camWidth, camHeight);
  // The cells need camWidth, camHeight, columns and rows, set above; updateShuffle below needs the
  // cells and offsetAmount, and puts the heads of their empty clips at 0.
  updatePositions();

  recordWholeFrame = true;
  startupFrames = 0;
  updateShuffle(0);

  guiVisible = true;
  showCursor = false;
  colorMode = 1;

  textManager.init();
  for (const std::string& text : TextManager::labelTexts()) textManager.addNewItem(text);

  gui.addSlider("brightness", brightness, 0, 1);
  gui.addSlider("contrast", contrast, 0, 1);
  gui.loadFromXML();
  gui.show();

  midiOut.listPorts();
  midiOut.openPort(0);

  showGrid = false;
}

void testApp::exit() {}

void testApp::windowResized(int, int) {}

void testApp::keyReleased(int) {}

// ---- the frame's update -----------------------------------------------------

void testApp::update() {
  movie.idleMovie();
  textManager.update();

  // Staggers the cells again after a change: a key sets the counter to 0, thirty updates bring it
  // to 30, and the next one applies the offsets and parks it at 31. Clips that were empty at the
  // key press get their offsets here, if they hold frames by then.
  if (resyncCounter == 30) {
    updateOffsetAmount(static_cast<float>(offsetAmount));
    resyncCounter = 31;
  } else if (resyncCounter < 30) {
    resyncCounter++;
  }

  grabber.grabFrame();
  // Without any camera the picture stays as allocated: black.
  if (unsigned char* picture = grabber.getPixels()) colorImg.setFromPixels(picture, camWidth, camHeight);
  // The levels are applied before the crops, so they are fixed in the recorded frames; a later
  // change of brightness or contrast reaches new frames only.
  grayImage = colorImg;
  grayImage.brightnessContrast(brightness, contrast);

  if (startupFrames <= 9) {
    startupFrames++;
  } else if (startupFrames == 10) {
    initVideo();
  }

  const unsigned char* frame = grayImage.getPixels();
  if (isRecording) {
    memoryRecorder.setFromPixels(const_cast<unsigned char*>(frame), camWidth, camHeight);
    // The memory's own copy of this frame, just appended. Cells may show this one but not
    // grayImage's pixels, which the next update overwrites.
    const SharedPixels kept = memoryRecorder.frames.empty() ? nullptr : memoryRecorder.frames.back();
    cropEveryCell(frame, kept);
  }
  if (recordEnabled) {
    for (int i = 0; i < numCells; i++)
      if (recorders[i].recording) cropCell(frame, recorders[i]);
  }

  // Heads move after the crops, so that a frame added above counts in the wrap. A note is sent
  // when a head reaches frame 1, which takes a clip of at least two frames; cell 20 has the last
  // note, 24 + 5 * 20 = 124.
  for (int i = 0; i < numCells; i++) {
    recorders[i].update();
    int note = 24 + 5 * i;
    if (recorders[i].getCurrentFrame() == 1 && note <= 127) midiOut.sendNoteOn(2, note, 127);
  }
}

void testApp::initVideo() {
  if (videoStarted != 0) return;
  videoStarted = 1;
  // A second start of the camera, on purpose: when the first one worked it
  // is refused (and the refusal logged), when it failed this tries again.
  grabber.initGrabber(camWidth, camHeight, true);
}

void testApp::startRecord() {
  cout << " ++ startRecordstartRecordstartRecordstartRecord ++ " << '\n';
  isRecording = true;
}

// Whether the cell can show the frame's pixels directly: its rectangle lies wholly inside, and its
// own size, which setFromSharedPixels goes by, is the current cell size. With x >= 0 tested first,
// camWidth - x can't overflow, as x + cellWidth could.
bool testApp::insideFrame(const PhotoRecorder& cell) const {
  int x = cell.getXpos();
  int y = cell.getYpos();
  return x >= 0 && y >= 0 && cellWidth <= camWidth - x && cellHeight <= camHeight - y && cellWidth == cell.getWidth() &&
         cellHeight == cell.getHeight();
}

// Appends the cell's rectangle to its clip, out of kept when that is set and the rectangle fits,
// otherwise through cropBuffer. frame and kept must hold the same picture, since either may be
// read.
void testApp::cropCell(const unsigned char* frame, PhotoRecorder& cell, const SharedPixels& kept) {
  int x = cell.getXpos();
  int y = cell.getYpos();
  if (kept && insideFrame(cell)) {
    cell.setFromSharedPixels(kept, kept.get() + static_cast<size_t>(y) * camWidth + x, camWidth);
    return;
  }
  // One crop buffer for every call, filled whole each time: the rows inside
  // the frame are copied, and the pixels of the rectangle beyond the
  // frame's edge are 0.
  cropBuffer.resize(static_cast<size_t>(cellWidth) * cellHeight);
  // With camWidth 640, cellWidth 160 and x = 600, 40 pixels of each row are copied and 120 stay 0.
  // setPosition stores no negative x or y, so only the right and bottom edges can be passed.
  int inside = std::clamp(camWidth - x, 0, cellWidth);
  int rowsInside = std::clamp(camHeight - y, 0, cellHeight);
  if (inside < cellWidth || rowsInside < cellHeight) std::fill(cropBuffer.begin(), cropBuffer.end(), 0);
  for (int k = 0; inside > 0 && k < rowsInside; k++)
    std::memcpy(&cropBuffer[static_cast<size_t>(k) * cellWidth], &frame[static_cast<size_t>(y + k) * camWidth + x],
                static_cast<size_t>(inside));
  cell.setFromPixels(cropBuffer.data(), cellWidth, cellHeight);
}

// The crops of a fine grid are many and each touches its own cell alone:
// those are shared out among threads (nothing is drawn meanwhile), and
// every other crop is made after them, in the cells' order.
void testApp::cropEveryCell(const unsigned char* frame, const SharedPixels& kept) {
  constexpr int kSharedOutFrom = 4096;
  if (numCells < kSharedOutFrom || !kept) {
    for (int i = 0; i < numCells; i++) cropCell(frame, recorders[i], kept);
    return;
  }
  // A clip has queued drawing done before it changes; done once here, it leaves the workers'
  // appends nothing to flush.
  ofFlushQueuedDrawing();
  croppedByWorkers.assign(static_cast<size_t>(numCells), 0);
  ofWorkers::get().run(static_cast<size_t>(numCells), 1024, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; i++) {
      PhotoRecorder& cell = recorders[i];
      // Cells passing both tests take the shared-pixels way in cropCell and so keep off
      // cropBuffer, which all calls share; their append writes to their own ring alone. A cell
      // with no ring yet, as after a reset, fails the first test and is left to the loop below.
      if (!cell.takesSharedFrameInPlace() || !insideFrame(cell)) continue;
      cropCell(frame, cell, kept);
      croppedByWorkers[i] = 1;
    }
  });
  for (int i = 0; i < numCells; i++)
    if (!croppedByWorkers[static_cast<size_t>(i)]) cropCell(frame, recorders[i], kept);
}

// ---- the frame's drawing ----------------------------------------------------

void testApp::draw() {
  // The larger ratio fills the window and lets the other side run over: a 640 by 480 frame in a
  // 1280 by 720 window gets scale 2 and loses its lower part.
  float s = std::max(static_cast<float>(ofGetWidth()) / camWidth, static_cast<float>(ofGetHeight()) / camHeight);
  drawScale = s;
  ofScale(s, s, s);
  ofBackground(255, 255, 255, 255);

  if (recordEnabled && currentRecording >= 0) {
    // Printed on every frame of single-cell capture, deliberately: the lines
    // are part of the program's output.
    cout << "5" << '\n';
    cout << "6" << '\n';
    for (int i = 0; i < numCells; i++)
      if (i != currentRecording) recorders[i].draw();
    for (int i = 0; i < numCells; i++)
      if (recorders[i].recording) recorders[i].draw();
  } else if (!isRecording) {
    ofSetColor(255, 255, 255, 255);
    for (int i = 0; i < numCells; i++)
      if (i != currentRecording) recorders[i].draw();
    if (currentRecording >= 0) recorders[currentRecording].draw();
  } else {
    ofSetColor(255, 255, 255, 50);
    for (int i = 0; i < numCells; i++)
      if (i != currentRecording) recorders[i].draw();
  }

  if (showGrid) drawgrid();
  ofSetColor(255, 255, 255);
  textManager.draw();
  gui.draw();

  int cx, cy;
  if (showCursor && toFramePixels(mouseX, mouseY, cx, cy)) {
    cursor.setPosition(cx, cy);
    cursor.draw();
  }
}

// Undoes draw's scale: at scale 2 the point (300, 100) gives (150, 50). On false, gx and gy are
// left as they were. The negated comparisons reject NaN too, and the limit of half the int range
// keeps the casts defined and leaves room for the callers' subtractions.
bool testApp::toFramePixels(int x, int y, int& gx, int& gy) const {
  if (!(drawScale > 0) || !std::isfinite(drawScale)) return false;
  float fx = static_cast<float>(x) / drawScale;
  float fy = static_cast<float>(y) / drawScale;
  const float limit = static_cast<float>(std::numeric_limits<int>::max() / 2);
  if (!(std::fabs(fx) < limit) || !(std::fabs(fy) < limit)) return false;
  gx = static_cast<int>(fx);
  gy = static_cast<int>(fy);
  return true;
}

// ---- the grid ---------------------------------------------------------------

void testApp::updatePositions() {
  // Columns and rows must be at least 1 here. Cells are built in row order, so with 4 columns
  // index 5 is column 1, row 1. Where the division leaves a remainder, a strip stays uncovered:
  // 640 / 3 = 213 reaches 639 pixels.
  recorders.clear();
  cellWidth = camWidth / columns;
  cellHeight = camHeight / rows;
  numCells = rows * columns;
  recorders.reserve(static_cast<size_t>(numCells));
  // A shuffle fades every cell in at once.
  Tweenzor::reserve(static_cast<size_t>(numCells));
  for (int k = 0; k < numCells; k++) {
    int column = k % columns;
    int row = k / columns;
    recorders.emplace_back();
    PhotoRecorder& cell = recorders.back();
    cell.init(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
    cell.setRow(row);
    cell.setColumn(column);
  }
}

// Starts over with empty cells, but leaves the memory its frames, so that a preset can fill the
// new cells from them. currentRecording is dropped because an index into the old grid may lie
// outside the new one. Recording is enabled again as well.
void testApp::resetStage() {
  cout << "lock" << '\n';
  recordEnabled = true;
  for (auto& cell : recorders) {
    cell.clear();
    cell.play();
  }
  currentRecording = -1;
  updatePositions();
}

// The frame bounds the counts too: a cell is never less than a pixel.
void testApp::decrementV() {
  // Goes down at least one step, then on to a divisor of the window's height: at 480, 12 rows
  // become 10, as 11 leaves a remainder. A count of 1 ends the search for any height.
  do {
    cout << " -- " << '\n';
    rows = std::max(rows - 1, 1);
  } while (ofGetHeight() % rows != 0);
  resetStage();
}

void testApp::incrementV() {
  int dimension = ofGetHeight();
  while (true) {
    rows = rows + 1;
    // Above half the height only the height itself divides it, so the search stops at half, 240
    // for 480. For a height of 1 the half is 0, which max lifts to 1.
    if (2 * rows > dimension) {
      rows = std::max(dimension / 2, 1);
      break;
    }
    if (dimension % rows == 0) break;
  }
  rows = std::min(rows, camHeight);
  resetStage();
}

void testApp::decrementH() {
  do {
    columns = std::max(columns - 1, 1);
  } while (ofGetWidth() % columns != 0);
  resetStage();
}

void testApp::incrementH() {
  int dimension = ofGetWidth();
  while (true) {
    cout << " ++ " << '\n';
    columns = columns + 1;
    if (2 * columns > dimension) {
      columns = std::max(dimension / 2, 1);
      break;
    }
    if (dimension % columns == 0) break;
  }
  columns = std::min(columns, camWidth);
  resetStage();
}

void testApp::drawgrid() {
  if (colorMode == 0) {
    ofSetColor(255, 255, 255, 255);
  } else {
    ofSetColor(255, 226, 74, 255);
  }
  for (int i = 1; i < rows; i++) ofRect(0, static_cast<float>(i * cellHeight), static_cast<float>(camWidth), 1);
  ofLine(0, static_cast<float>(camHeight), static_cast<float>(camWidth), static_cast<float>(camHeight));
  for (int i = 1; i < columns; i++) ofRect(static_cast<float>(i * cellWidth), 0, 1, static_cast<float>(camHeight));
  ofLine(static_cast<float>(camWidth), 0, static_cast<float>(camWidth), static_cast<float>(camHeight));
}

// ---- staggering and shuffle -------------------------------------------------

void testApp::updateOffsets() {
  // Places cell i at i * offsetAmount modulo its clip's length. The rewind makes repeated calls
  // give the same result: with 300 frames and an amount of 20, cell 3 goes from -1 to 59, and the
  // next update moves it to frame 60.
  for (int i = 0; i < numCells; i++) {
    recorders[i].setCurrentFrame(0);
    recorders[i].setOffset(i * offsetAmount);
  }
}

void testApp::updateOffsetAmount(float v) {
  offsetAmount = static_cast<int>(std::floor(v));
  for (int i = 0; i < numCells; i++) recorders[i].setCurrentFrame(0);
  updateOffsets();
}

// n is ignored on purpose (its one caller passes 0), and there is no rewind:
// each play head moves on from where it stands.
void testApp::updateShuffle(int n) {
  for (int i = 0; i < numCells; i++) recorders[i].setOffset(i * offsetAmount);
}

namespace {
// Requests the cell object itself, not its frames, for writing (the argument 1), since an exchange
// writes both cells. A hint only: it changes no value.
void fetchAhead(const PhotoRecorder& cell) {
  const char* p = reinterpret_cast<const char*>(&cell);
  for (size_t at = 0; at < sizeof(PhotoRecorder); at += 64) __builtin_prefetch(p + at, 1);
}
}  // namespace

void testApp::shuffle() {
  numCells = columns * rows;
  int m = static_cast<int>(recorders.size());
  // The same draws in the same order, all made first, so that the cells
  // they reach can be fetched a few exchanges ahead: a fine grid's cells lie
  // far apart in memory, and each exchange would wait for its two.
  shuffleDraws.assign(static_cast<size_t>(std::max(m, 1)), 0);
  // The draw lies in 0 .. i, so a cell may also stay in place. With m - 1 calls of rand in rising
  // order, the same seed gives the same arrangement.
  for (int i = 1; i < m; i++) shuffleDraws[static_cast<size_t>(i)] = rand() % (i + 1);
  constexpr int kAhead = 8;
  for (int i = 1; i < m; i++) {
    if (i + kAhead < m) fetchAhead(recorders[static_cast<size_t>(shuffleDraws[static_cast<size_t>(i + kAhead)])]);
    int j = shuffleDraws[static_cast<size_t>(i)];
    if (j != i) swap(recorders[i], recorders[j]);
  }
  for (int k = 0; k < numCells; k++) {
    int column = k % columns;
    int row = k / columns;
    recorders[k].setPosition(column * cellWidth, row * cellHeight, false);
    recorders[k].setRow(row);
    recorders[k].setColumn(column);
  }
  for (int note = 24; note <= 124; note += 5) midiOut.sendNoteOff(2, note, 127);
}

// ---- dragging ---------------------------------------------------------------

void testApp::snapToGrid(int i) {
  cout << "snapToGrid " << i << '\n';
  PhotoRecorder& cell = recorders[i];
  cell.setPosition(cell.getColumn() * cellWidth, cell.getRow() * cellHeight, true);
}

void testApp::updateGrid() {
  // Makes room for the dragged cell, first along its old row, then along its new column: the cells
  // in between move one slot towards the gap. Dragging from column 0, row 0 to column 1, row 1
  // sends the cell of column 1, row 0 to column 0, and the one of column 1, row 1 up to row 0.
  int s = currentRecording;
  if (s < 0 || s >= static_cast<int>(recorders.size())) return;
  movedCells.clear();

  PhotoRecorder& dragged = recorders[s];
  int newColumn = std::clamp(dragged.getXpos() / cellWidth, 0, columns - 1);
  int newRow = std::clamp(dragged.getYpos() / cellHeight, 0, rows - 1);
  int oldColumn = dragged.getColumn();
  int oldRow = dragged.getRow();
  int columnStep = newColumn - oldColumn;
  int rowStep = newRow - oldRow;

  for (int i = 0; i < static_cast<int>(recorders.size()); i++) {
    if (i == s) continue;
    PhotoRecorder& cell = recorders[i];
    int c = cell.getColumn();
    int r = cell.getRow();
    if (columnStep < 0) {
      cout << "hMove " << columnStep << '\n';
      cout << "test " << oldColumn << " " << c << " 2nd test = " << newColumn << '\n';
    }
    if (r == oldRow) {
      if (columnStep < 0) {
        if (newColumn <= c && c <= oldColumn - 1) {
          cout << "updating column " << c << '\n';
          cell.setColumn(c + 1);
          movedCells.push_back(i);
        } else {
          cout << "fail " << oldColumn << " " << c << " 2nd test = " << newColumn << '\n';
        }
      } else if (columnStep > 0 && oldColumn + 1 <= c && c <= newColumn) {
        cell.setColumn(c - 1);
        movedCells.push_back(i);
      }
    }
    // The column shift above needs row oldRow and the row shift here needs another row, so a cell
    // is moved and listed at most once.
    if (cell.getColumn() == newColumn) {
      if (rowStep < 0 && newRow <= r && r <= oldRow - 1) {
        cell.setRow(r + 1);
        movedCells.push_back(i);
      } else if (rowStep > 0 && oldRow + 1 <= r && r <= newRow) {
        cell.setRow(r - 1);
        movedCells.push_back(i);
      }
    }
  }

  // The dragged cell is not listed: it stays with the pointer until mouseReleased snaps it. Its
  // new slot is stored below, so that the next drag counts its steps from there.
  for (int m : movedCells) {
    cout << "snapp" << m << '\n';
    snapToGrid(m);
  }
  dragged.setColumn(newColumn);
  dragged.setRow(newRow);
}

// ---- pointer ----------------------------------------------------------------

void testApp::mousePressed(int x, int y, int button) {
  cout << "touch down " << x << " " << y << '\n';
  if (videoStarted == 0) resetStage();
  videoStarted = 1;

  int gx = 0, gy = 0;
  bool onFrame = toFramePixels(x, y, gx, gy);
  mouseIsDown = true;

  if (recordWholeFrame) {
    isRecording = true;
  } else if (onFrame) {
    int column = gx / cellWidth;
    int row = gy / cellHeight;
    // Searched by column and row, since dragging changes those without reordering recorders. A
    // point in the uncovered strip matches no cell and leaves currentRecording as it was.
    for (int i = 0; i < static_cast<int>(recorders.size()); i++) {
      if (recorders[i].getColumn() == column && recorders[i].getRow() == row) {
        currentRecording = i;
        cout << "currentRecording " << i << '\n';
      }
    }
    if (currentRecording >= 0) {
      // Keeps the grabbed point under the pointer: a press at 200 on a cell at 160 stores 40, and
      // a drag to 250 then puts the cell at 210.
      dragOffsetX = gx - recorders[currentRecording].getXpos();
      dragOffsetY = gy - recorders[currentRecording].getYpos();
    }
  }

  if (recordEnabled) {
    if (recordWholeFrame) {
      startRecord();
    } else if (currentRecording >= 0) {
      recorders[currentRecording].clear();
      recorders[currentRecording].record();
    }
  }
}

void testApp::mouseDragged(int x, int y, int button) {
  if (!mouseIsDown || recordEnabled || currentRecording < 0) return;
  int gx = 0, gy = 0;
  if (!toFramePixels(x, y, gx, gy)) return;
  recorders[currentRecording].setPosition(gx - dragOffsetX, gy - dragOffsetY, false);
  updateGrid();
}

void testApp::mouseReleased(int x, int y, int button) {
  ofSetFrameRate(frameRate);
  // The snap needs currentRecording, so it comes before the reset to -1.
  if (!recordEnabled && currentRecording >= 0) snapToGrid(currentRecording);
  mouseIsDown = false;
  isRecording = false;
  currentRecording = -1;
  // Twice after a whole-frame recording, deliberately: the second pass gives
  // the same play heads and prints the offset lines a second time.
  if (recordWholeFrame) updateOffsets();
  updateOffsets();
  for (int i = 0; i < numCells; i++) recorders[i].play();
}

void testApp::mouseMoved(int x, int y) { showCursor = true; }

// ---- keys -------------------------------------------------------------------

namespace {
float stepValue(float value, double delta) { return static_cast<float>(static_cast<double>(value) + delta); }
}  // namespace

void testApp::keyPressed(int key) {
  cout << "key " << key << '\n';
  auto printLevels = [this] {
    cout << "brt = " << brightness << '\n';
    cout << "cnt = " << contrast << '\n';
  };
  // The order matters: resetStage builds empty cells, populateFromMemory fills them, and only then
  // has updateOffsets frames to stagger. These counts skip the arrow keys' search for a divisor,
  // so a strip may stay uncovered.
  auto preset = [this](int c, int r) {
    columns = c;
    rows = r;
    resetStage();
    populateFromMemory();
    updateOffsets();
  };

  switch (key) {
    case ' ':
      memoryRecorder.clear();
      resetStage();
      videoStarted = 1;
      break;
    case ',':
      offsetAmount = std::max(offsetAmount - 1, 0);
      resyncCounter = 0;
      updateOffsets();
      break;
    case '.':
      offsetAmount = std::min(offsetAmount + 1, 60);
      resyncCounter = 0;
      updateOffsets();
      break;
    case '-':
      brightness = std::max(stepValue(brightness, -0.05), 0.f);
      printLevels();
      break;
    case '=':
      brightness = std::min(stepValue(brightness, 0.05), 1.f);
      printLevels();
      break;
    case '0':
      contrast = std::min(stepValue(contrast, 0.05), 1.f);
      printLevels();
      break;
    case '9':
      contrast = std::max(stepValue(contrast, -0.05), 0.f);
      printLevels();
      break;
    case '1': preset(3, 4); break;
    case '2': preset(8, 1); break;
    case '3': preset(4, 6); break;
    case '4': preset(1, 16); break;
    case '5': showGrid = !showGrid; break;
    case '`': colorMode = 0; break;
    case 'a':
      recordEnabled = true;
      recordWholeFrame = true;
      break;
    case 'c': colorMode = colorMode == 1 ? 0 : 1; break;
    case 'd':
      recordEnabled = false;
      recordWholeFrame = false;
      break;
    case 'f': ofToggleFullscreen(); break;
    case 'q': shuffle(); break;
    case 's':
      recordEnabled = true;
      recordWholeFrame = false;
      break;
    case 'z':
      guiVisible = !guiVisible;
      if (!guiVisible) {
        gui.hide();
      } else {
        gui.show();
      }
      break;
    // Unlike the presets, the arrow keys leave the new cells empty, so updateOffsets sets their
    // heads to 0; the counter at 0 has update stagger them again later.
    case OF_KEY_LEFT:
      decrementH();
      resyncCounter = 0;
      updateOffsets();
      break;
    case OF_KEY_UP:
      incrementV();
      resyncCounter = 0;
      updateOffsets();
      break;
    case OF_KEY_RIGHT:
      incrementH();
      resyncCounter = 0;
      updateOffsets();
      break;
    case OF_KEY_DOWN:
      decrementV();
      resyncCounter = 0;
      updateOffsets();
      break;
    default: break;
  }
}

// ---- the re-cut ---------------------------------------------------------------

void testApp::populateFromMemory() {
  int n = memoryRecorder.getNumFrames();
  cout << "numMemFrames ----- " << n << '\n';
  // Frames run in the outer loop, oldest first, so that each clip receives them in recording
  // order. The owner is passed with the pixels: a cell that shows them without a copy then keeps
  // the frame alive after the memory has dropped it.
  for (int f = 0; f < n; f++) {
    for (int i = 0; i < numCells; i++) {
      unsigned char* frame = memoryRecorder.getFrame(f);
      cropCell(frame, recorders[i], frame ? memoryRecorder.frames[static_cast<size_t>(f)] : nullptr);
      recorders[i].fadeIn();
    }
  }
}
