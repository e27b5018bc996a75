#pragma once
// Time, random numbers, the data folder and the log.

#include <cstdint>
#include <string>

// ---- time -------------------------------------------------------------
// Whole milliseconds since the clock was last reset (the runner resets it
// right before setup).
int ofGetElapsedTimeMillis();
void ofResetElapsedTimeCounter();

// Tests drive the clock by hand: once set, the clock stays where it is put.
void ofSetManualClock(bool manual);
void ofSetElapsedTimeMillis(int millis);
void ofAdvanceElapsedTimeMillis(int millis);

// ---- random -----------------------------------------------------------
void ofSeedRandom(unsigned seed);
// Uniform float from x up to y, drawn from the C library's rand().
float ofRandom(float x, float y);
float ofRandom(float max);

// ---- data folder --------------------------------------------------------
// Relative names resolve against the data folder; absolute ones stay as given.
std::string ofToDataPath(const std::string& path);
void ofSetDataPathRoot(const std::string& root);
std::string ofGetDataPathRoot();
// Folder of the running executable (no trailing slash).
std::string ofGetExecutableFolder();

// ---- log ----------------------------------------------------------------
// "OF: OF_LOG_WARNING: text" on standard output, "OF: OF_LOG_ERROR: text" on
// standard error; notices are not printed.
void ofLogNotice(const std::string& text);
void ofLogWarning(const std::string& text);
void ofLogError(const std::string& text);
