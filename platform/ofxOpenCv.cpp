#include "ofxOpenCv.h"

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

void ofxCvImage::allocate(int w, int h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  width_ = w;
  height_ = h;
  pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels()), 0);
  bAllocated = true;
}

void ofxCvImage::copyFrom(const unsigned char* source, int w, int h) {
  if (!bAllocated || w != width_ || h != height_) allocate(w, h);
  if (pixels_.empty()) return;
  // A camera that never delivered hands over no buffer: that is a black picture.
  if (source)
    std::memcpy(pixels_.data(), source, pixels_.size());
  else
    std::memset(pixels_.data(), 0, pixels_.size());
}

void ofxCvColorImage::setFromPixels(const unsigned char* rgb, int w, int h) { copyFrom(rgb, w, h); }

void ofxCvGrayscaleImage::setFromPixels(const unsigned char* grey, int w, int h) { copyFrom(grey, w, h); }

ofxCvGrayscaleImage& ofxCvGrayscaleImage::operator=(const ofxCvColorImage& color) {
  if (!color.bAllocated) return *this;
  const int w = color.getWidth(), h = color.getHeight();
  if (!bAllocated || w != width_ || h != height_) allocate(w, h);
  if (pixels_.empty()) return *this;
  // cv::Mat over our own buffers: rows are packed, whatever the width.
  cv::Mat src(h, w, CV_8UC3, const_cast<unsigned char*>(color.getPixels()));
  cv::Mat dst(h, w, CV_8UC1, pixels_.data());
  cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
  return *this;
}

namespace {

// Rounds half to even (default rounding mode) and clamps to a byte; the clamp
// comes first in the conversion so that NaN and infinities stay defined.
unsigned char toByte(double v) {
  double r = std::nearbyint(v);
  if (!(r > 0)) return 0;  // also NaN
  if (r > 255) return 255;
  return static_cast<unsigned char>(r);
}

}  // namespace

void ofxCvGrayscaleImage::brightnessContrast(float brightness, float contrast) {
  const double b = brightness, c = contrast;
  double a, o;
  if (c > 0) {
    const double d = 127.0 * c;
    a = 255.0 / (255.0 - 2.0 * d);
    const float b100 = 100.0f * brightness;  // this one product in single precision
    o = a * (static_cast<double>(b100) - d);
  } else {
    const double d = -128.0 * c;
    a = (256.0 - 2.0 * d) / 255.0;
    o = a * b * 100.0 + d;
  }
  cv::Mat table(1, 256, CV_8UC1);
  for (int i = 0; i < 256; ++i) table.data[i] = toByte(a * i + o);
  if (pixels_.empty()) return;
  cv::Mat img(height_, width_, CV_8UC1, pixels_.data());
  cv::LUT(img, table, img);
}
