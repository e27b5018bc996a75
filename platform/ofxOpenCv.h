#pragma once
// Colour and grey images over OpenCV, as the camera pipeline uses them.

#include <vector>

class ofxCvImage {
 public:
  virtual ~ofxCvImage() = default;
  void allocate(int w, int h);
  unsigned char* getPixels() { return pixels_.data(); }
  const unsigned char* getPixels() const { return pixels_.data(); }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  bool bAllocated = false;

 protected:
  virtual int channels() const = 0;
  // w by h pixels of this image's channels, or black where there is no source.
  void copyFrom(const unsigned char* source, int w, int h);
  int width_ = 0, height_ = 0;
  std::vector<unsigned char> pixels_;
};

class ofxCvColorImage : public ofxCvImage {
 public:
  void setFromPixels(const unsigned char* rgb, int w, int h);

 protected:
  int channels() const override { return 3; }
};

class ofxCvGrayscaleImage : public ofxCvImage {
 public:
  ofxCvGrayscaleImage& operator=(const ofxCvColorImage& color);
  void setFromPixels(const unsigned char* grey, int w, int h);
  // Every grey value through a 256-entry table made from the two values
  // (any floats; NaN entries become 0).
  void brightnessContrast(float brightness, float contrast);

 protected:
  int channels() const override { return 1; }
};
