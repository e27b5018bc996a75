#pragma once
// Pixels, images (a texture made from pixels) and off-screen buffers.
// GL objects are made at first use, so these can be built, copied and
// allocated without a GL context.

#include <cstdint>
#include <memory>
#include <vector>

enum ofImageType { OF_IMAGE_GRAYSCALE = 0, OF_IMAGE_COLOR = 1 };

#ifndef GL_RGB
#define GL_RGB 0x1907
#endif

class ofPixels {
 public:
  void allocate(int w, int h, int channels);
  unsigned char* getPixels() { return data_.data(); }
  const unsigned char* getPixels() const { return data_.data(); }
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getNumChannels() const { return channels_; }
  size_t size() const { return data_.size(); }

 private:
  int width_ = 0, height_ = 0, channels_ = 0;
  std::vector<unsigned char> data_;
};

class ofImage {
 public:
  ofImage();
  ~ofImage();
  ofImage(const ofImage& other);  // copies the pixels, not the texture
  ofImage& operator=(const ofImage& other);
  ofImage(ofImage&& other) noexcept;
  ofImage& operator=(ofImage&& other) noexcept;

  // Copies w * h pixels (1 byte each for grey, 3 in RGB order for colour)
  // and loads them into the image's texture. The rows are read stride bytes
  // apart (0: with no gap), and kept with no gap.
  void setFromPixels(const unsigned char* pixels, int w, int h, ofImageType type, bool isRGBOrder = true,
                     int stride = 0);
  // Draws the texture with its first row at the top, each texel multiplied by
  // the current colour, under the current blending.
  void draw(float x, float y, float w, float h);
  int getWidth() const;
  int getHeight() const;
  ofPixels& getPixelsRef();

 private:
  // Made at the first load: an image never loaded costs one pointer.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class ofFbo {
 public:
  ofFbo() = default;
  // A copy shares the GL objects (reference counted).
  ofFbo(const ofFbo& other) noexcept;
  ofFbo& operator=(const ofFbo& other) noexcept;
  ~ofFbo();

  // Records the size; the GL objects (RGB, 8 bits a channel) are made at the
  // first begin.
  void allocate(int w, int h, int internalFormat = GL_RGB, int numSamples = 0);
  bool isAllocated() const { return width_ > 0 && height_ > 0; }
  // Drawing goes into the buffer: viewport of its size, one unit per buffer
  // pixel, point (x, y) in buffer row y, row 0 being the row read back first.
  // Not cleared.
  void begin();
  // Back to the window, with the caller's viewport and transform restored.
  void end();
  // RGB, 3 bytes a pixel, row 0 first, rows with no gap.
  void readToPixels(ofPixels& pixels, int attachmentPoint = 0);
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  bool hasGLObjects() const { return handle_ != nullptr; }

 private:
  struct Handle;
  void ensureObjects();
  void release() noexcept;
  int width_ = 0, height_ = 0;
  Handle* handle_ = nullptr;
};

// False once the GL context is gone (at exit): GL objects are then left to
// the driver instead of being deleted.
bool ofGLContextAlive();
