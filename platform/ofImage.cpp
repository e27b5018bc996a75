/*
 * Holds images as pixels in memory with a texture beside them, and off-screen buffers whose GL
 * objects are shared between copies. setFromPixels copies the pixels and, with a live context,
 * uploads them for draw to show. A buffer's allocate only notes the size; begin or readToPixels
 * creates the objects on first need. begin and end must be paired, since begin saves the binding,
 * viewport and matrices that end restores. Destructors leave GL alone once g_glAlive is false, so
 * these objects may outlive the context.
 */
#include "ofImage.h"

#include <GL/glew.h>

#include <cstring>

#include "ofAppInternal.h"
#include "ofGraphics.h"

namespace {
// False until setGLContextAlive says otherwise. Images filled before then keep their pixels but
// get no texture.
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
  // Sets every byte to zero, also when the size stays the same. The cast makes the product size_t
  // from the start, so a large image doesn't overflow int; 640 by 480 with 3 channels gives 921600
  // bytes.
  data_.assign(static_cast<size_t>(width_) * height_ * channels_, 0);
}

struct ofImage::Impl {
  ofPixels pixels;
  int width = 0, height = 0;
  ofImageType type = OF_IMAGE_GRAYSCALE;
  unsigned int texture = 0;
  // The size and channels the texture's storage was made with, which may differ from the image's.
  // Zeros force new storage at the next load.
  int texWidth = 0, texHeight = 0, texChannels = 0;

  Impl() = default;
  // The texture is remade from the pixels at the next load.
  Impl(const Impl& other) : pixels(other.pixels), width(other.width), height(other.height), type(other.type) {}
  ~Impl() {
    // Texture names die with their context, so none is deleted after it has gone.
    if (texture && g_glAlive) glDeleteTextures(1, &texture);
  }
};

ofImage::ofImage() = default;
ofImage::~ofImage() = default;
ofImage::ofImage(ofImage&& other) noexcept = default;
ofImage& ofImage::operator=(ofImage&& other) noexcept = default;

ofImage::ofImage(const ofImage& other) {
  // The copy has pixels but no texture, so draw shows nothing for it until setFromPixels is called
  // on it.
  if (other.impl_) impl_.reset(new Impl(*other.impl_));
}

ofImage& ofImage::operator=(const ofImage& other) {
  if (this == &other) return *this;
  if (!other.impl_) {
    impl_.reset();
  } else if (!impl_) {
    impl_.reset(new Impl(*other.impl_));
  } else {
    // Copied field by field so that this image keeps its own texture name for the next load; a new
    // Impl would delete the texture.
    impl_->pixels = other.impl_->pixels;
    impl_->width = other.impl_->width;
    impl_->height = other.impl_->height;
    impl_->type = other.impl_->type;
    // Forces a fresh texture image at the next load.
    impl_->texWidth = impl_->texHeight = impl_->texChannels = 0;
  }
  return *this;
}

int ofImage::getWidth() const { return impl_ ? impl_->width : 0; }
int ofImage::getHeight() const { return impl_ ? impl_->height : 0; }

// Writing through the reference changes memory alone; draw goes on showing the last upload.
ofPixels& ofImage::getPixelsRef() {
  if (!impl_) impl_.reset(new Impl);
  return impl_->pixels;
}

void ofImage::setFromPixels(const unsigned char* pixels, int w, int h, ofImageType type, bool, int stride) {
  if (!impl_) impl_.reset(new Impl);
  Impl& m = *impl_;
  int channels = type == OF_IMAGE_COLOR ? 3 : 1;
  // Zeroes the buffer before anything is copied, so pixels must not point into this same image. A
  // null pixels leaves the image black.
  m.pixels.allocate(w, h, channels);
  const size_t row = static_cast<size_t>(m.pixels.getWidth()) * channels;
  if (pixels && m.pixels.size()) {
    if (stride == 0 || static_cast<size_t>(stride) == row) {
      std::memcpy(m.pixels.getPixels(), pixels, m.pixels.size());
    } else {
      // Drops the padding between source rows. For an RGB image 5 wide, a row has 15 bytes; with
      // stride 16, row 2 is read from byte 32 and written at byte 30.
      for (int k = 0; k < m.pixels.getHeight(); ++k)
        std::memcpy(m.pixels.getPixels() + k * row, pixels + static_cast<size_t>(k) * stride, row);
    }
  }
  m.width = m.pixels.getWidth();
  m.height = m.pixels.getHeight();
  m.type = type;
  if (!g_glAlive || m.width == 0 || m.height == 0) return;

  GLenum format = channels == 3 ? GL_RGB : GL_LUMINANCE;
  // The stored rows are packed. Under GL's default alignment of 4, rows of 15 bytes would be read
  // as 16 and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (!m.texture) glGenTextures(1, &m.texture);
  glBindTexture(GL_TEXTURE_2D, m.texture);
  if (m.texWidth != m.width || m.texHeight != m.height || m.texChannels != channels) {
    // Only one level is uploaded, and GL's default minifying filter expects mipmaps, without which
    // the texture couldn't be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, channels == 3 ? GL_RGB8 : GL_LUMINANCE8, m.width, m.height, 0, format,
                 GL_UNSIGNED_BYTE, m.pixels.getPixels());
    m.texWidth = m.width;
    m.texHeight = m.height;
    m.texChannels = channels;
  } else {
    // Same size and channels: the existing storage is refilled, which spares a new allocation for
    // images reloaded every frame.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m.width, m.height, format, GL_UNSIGNED_BYTE, m.pixels.getPixels());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ofImage::draw(float x, float y, float w, float h) {
  if (!impl_ || !impl_->texture || !g_glAlive) return;
  ofFlushDeferredDrawing();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, impl_->texture);
  // Multiplies each texel by the current colour, so ofSetColor tints the image and its alpha takes
  // part in blending.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  ofInternal::texturedQuad(x, y, w, h);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Texturing must be off again, or shapes drawn later would be textured too.
  glDisable(GL_TEXTURE_2D);
}

// The GL objects shared by copies of a buffer, with a plain reference count that is not made for
// several threads. The state saved by begin lives here as well, so a second begin on any copy
// before end would overwrite it.
struct ofFbo::Handle {
  long refs = 1;
  GLuint fbo = 0, texture = 0;
  GLint previousFbo = 0;
  GLint previousViewport[4] = {0, 0, 0, 0};
  ~Handle() {
    if (!g_glAlive) return;
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
  }
};

// Shares the handle if there is one. Copies taken before the objects exist each create their own
// later.
ofFbo::ofFbo(const ofFbo& other) noexcept : width_(other.width_), height_(other.height_), handle_(other.handle_) {
  if (handle_) handle_->refs++;
}

ofFbo& ofFbo::operator=(const ofFbo& other) noexcept {
  if (other.handle_) other.handle_->refs++;
  release();
  width_ = other.width_;
  height_ = other.height_;
  handle_ = other.handle_;
  return *this;
}

ofFbo::~ofFbo() { release(); }

void ofFbo::release() noexcept {
  if (handle_ && --handle_->refs == 0) delete handle_;
  handle_ = nullptr;
}

void ofFbo::allocate(int w, int h, int, int) {
  width_ = w;
  height_ = h;
  // Drops only this object's share; copies made earlier keep drawing to the old objects at the old
  // size.
  release();
}

void ofFbo::ensureObjects() {
  if (handle_ || !g_glAlive || !isAllocated()) return;
  Handle* h = new Handle;
  glGenTextures(1, &h->texture);
  glBindTexture(GL_TEXTURE_2D, h->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width_, height_, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLint previous = 0;
  // The binding is put back below because readToPixels can get here while another target is in
  // use.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &h->fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, h->fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, h->texture, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  handle_ = h;
}

void ofFbo::begin() {
  // Queued drawing and a pending clear belong to the target bound until now, so both are finished
  // before the binding changes.
  ofInternal::flushDeferred();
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
  // Must come before the matrices and binding are restored, so that what was queued since begin
  // lands in this buffer.
  ofInternal::flushDeferred();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(handle_->previousFbo));
  glViewport(handle_->previousViewport[0], handle_->previousViewport[1], handle_->previousViewport[2],
             handle_->previousViewport[3]);
}

void ofFbo::readToPixels(ofPixels& pixels, int) {
  // Sized and zeroed first, so without GL objects the caller still gets a black picture of the
  // right size.
  pixels.allocate(width_, height_, 3);
  // This buffer may be the current target with drawing still queued, which has to be in it before
  // the read.
  ofInternal::flushDeferred();
  ensureObjects();
  if (!handle_) return;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, handle_->fbo);
  // Rows are packed in ofPixels; the default alignment of 4 would write the 15-byte rows of a
  // 5-wide buffer 16 bytes apart.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.getPixels());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}
