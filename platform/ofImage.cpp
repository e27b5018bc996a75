#include "ofImage.h"

#include <GL/glew.h>

#include <cstring>

#include "ofAppInternal.h"

namespace {
bool g_glAlive = false;
}

bool ofGLContextAlive() { return g_glAlive; }

namespace ofInternal {
void setGLContextAlive(bool alive) { g_glAlive = alive; }
}  // namespace ofInternal

void ofPixels::allocate(int w, int h, int channels) {
  width_ = w > 0 ? w : 0;
  height_ = h > 0 ? h : 0;
  channels_ = channels;
  data_.assign(static_cast<size_t>(width_) * height_ * channels_, 0);
}

ofImage::ofImage() = default;

ofImage::~ofImage() {
  if (texture_ && g_glAlive) glDeleteTextures(1, &texture_);
}

ofImage::ofImage(const ofImage& other)
    : pixels_(other.pixels_), width_(other.width_), height_(other.height_), type_(other.type_) {}

ofImage& ofImage::operator=(const ofImage& other) {
  if (this != &other) {
    pixels_ = other.pixels_;
    width_ = other.width_;
    height_ = other.height_;
    type_ = other.type_;
    // The texture is remade from the pixels at the next load.
  }
  return *this;
}

void ofImage::setFromPixels(const unsigned char* pixels, int w, int h, ofImageType type, bool) {
  int channels = type == OF_IMAGE_COLOR ? 3 : 1;
  pixels_.allocate(w, h, channels);
  if (pixels && pixels_.size()) std::memcpy(pixels_.getPixels(), pixels, pixels_.size());
  width_ = pixels_.getWidth();
  height_ = pixels_.getHeight();
  type_ = type;
  if (!g_glAlive || width_ == 0 || height_ == 0) return;

  GLenum format = channels == 3 ? GL_RGB : GL_LUMINANCE;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!texture_) glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (texWidth_ != width_ || texHeight_ != height_ || texChannels_ != channels) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, channels == 3 ? GL_RGB8 : GL_LUMINANCE8, width_, height_, 0, format,
                 GL_UNSIGNED_BYTE, pixels_.getPixels());
    texWidth_ = width_;
    texHeight_ = height_;
    texChannels_ = channels;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format, GL_UNSIGNED_BYTE, pixels_.getPixels());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ofImage::draw(float x, float y, float w, float h) {
  if (!texture_ || !g_glAlive) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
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
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

struct ofFbo::Handle {
  GLuint fbo = 0, texture = 0;
  GLint previousFbo = 0;
  GLint previousViewport[4] = {0, 0, 0, 0};
  ~Handle() {
    if (!g_glAlive) return;
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
  }
};

void ofFbo::allocate(int w, int h, int internalFormat, int) {
  width_ = w;
  height_ = h;
  internalFormat_ = internalFormat;
  handle_.reset();
}

void ofFbo::ensureObjects() {
  if (handle_ || !g_glAlive || !isAllocated()) return;
  auto h = std::make_shared<Handle>();
  glGenTextures(1, &h->texture);
  glBindTexture(GL_TEXTURE_2D, h->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width_, height_, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &h->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, h->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h->texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  handle_ = h;
}

void ofFbo::begin() {
  ensureObjects();
  if (!handle_) return;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &handle_->previousFbo);
  glGetIntegerv(GL_VIEWPORT, handle_->previousViewport);
  glBindFramebuffer(GL_FRAMEBUFFER, handle_->fbo);
  glViewport(0, 0, width_, height_);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // y grows with the buffer's rows: row 0 is the one read back first.
  glOrtho(0, width_, 0, height_, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void ofFbo::end() {
  if (!handle_) return;
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(handle_->previousFbo));
  glViewport(handle_->previousViewport[0], handle_->previousViewport[1], handle_->previousViewport[2],
             handle_->previousViewport[3]);
}

void ofFbo::readToPixels(ofPixels& pixels, int) {
  pixels.allocate(width_, height_, 3);
  ensureObjects();
  if (!handle_) return;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, handle_->fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.getPixels());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}
