// A pretend USB webcam at /dev/video0 for OpenCV's own V4L2 code: preloaded
// (LD_PRELOAD), it answers open, close, ioctl, mmap, munmap, select and poll
// on that one path and passes everything else to the C library. It is idle
// unless FAKE_V4L2_MODES is set. Configured through its environment:
//
//  FAKE_V4L2_MODES    the modes it lists, in order, separated by blanks:
//                     FORMAT:WxH@RATE/RATE/..., e.g. "YUYV:1280x720@10/7.5/5
//                     MJPG:1280x720@30/15". A mode without rates ("@" alone)
//                     lists no intervals and runs at 30. An empty value lists
//                     nothing and still takes YUYV 640x480 at 30.
//  FAKE_V4L2_JPEG     prefix of the MJPEG pictures PREFIX0.jpg ... , cycled;
//  FAKE_V4L2_JPEG_COUNT  how many there are.
//  FAKE_V4L2_CONTROL  a file whose first word says what the camera does now:
//                     "present" (also when missing), "unplugged" (the node is
//                     gone, an open one answers ENODEV) or "stalled" (no
//                     picture comes, select waits out its timeout).
//  FAKE_V4L2_FAILED_OPEN_MS  how long an open of the unplugged node takes to
//                     fail (a device node half there).
//  FAKE_V4L2_LOG      a file that gets one line per event: "open", "close",
//                     "fmt FOURCC WxH", "parm N/D", "streamon", "streamoff",
//                     "frame SEQ", "ioctl HEX" for one it does not know.
//
// Raw pictures (YUYV) of sequence number k show four upright stripes, stripe
// i light (Y 230) when bit i of k mod 16 is set and dark (Y 40) otherwise;
// the test's JPEGs show the same for their own index.

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// RTLD_NEXT finds the next definition after this library's, normally the C library's. A plain call
// by name would land in the wrapper below and, from there, call itself without end.
template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The device's own file access goes through these real calls. The constructor of Device reads
// files, and the wrapped open would ask for device() while that object is still being built.
int realOpen(const char* path, int flags, mode_t mode = 0) {
  static auto f = real<int (*)(const char*, int, ...)>("open");
  return f(path, flags, mode);
}

// The wrapped close takes the device's mutex through isFake, so calling it from note, which runs
// with the mutex held, would deadlock.
int realClose(int fd) {
  static auto f = real<int (*)(int)>("close");
  return f(fd);
}

// Private anonymous memory, zero-filled by the kernel, stands in for the buffers a driver would
// share.
void* realMmap(size_t length) {
  static auto f = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return f(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// The one way buffer memory is really given back: the wrapped munmap takes the mutex and leaves
// the device's memory alone.
void realMunmap(void* addr, size_t length) {
  static auto f = real<int (*)(void*, size_t)>("munmap");
  f(addr, length);
}

// One picture size in one format, with the rates it offers. Rates are held as V4L2 has them, as
// time per picture: 30 a second is 1/30.
struct Mode {
  uint32_t fourcc = 0;
  int w = 0, h = 0;
  std::vector<v4l2_fract> intervals;  // seconds per picture; empty: none listed
};

// length is the room mapped, fixed when the buffer is made; bytesused is what the last render put
// there, which for MJPEG is usually less.
struct Buffer {
  void* mem = nullptr;
  size_t length = 0;
  uint32_t bytesused = 0;
};

// What belongs to one open descriptor. queued holds indexes into buffers, oldest first; nextSeq is
// the lowest picture number not yet handed out, counted from start.
struct Handle {
  std::vector<Buffer> buffers;
  std::deque<uint32_t> queued;
  bool streaming = false;
  Clock::time_point start;
  long nextSeq = 0;
};

// A zero denominator gives 0 instead of a division by zero; period then falls back to 1/30.
double seconds(const v4l2_fract& f) { return f.denominator ? double(f.numerator) / f.denominator : 0; }

// The one camera behind all descriptors: mode and interval are shared, while buffers and streaming
// are kept per handle. The mutex guards current, interval and handles; the members above it are
// filled by the constructor and only read afterwards, so they are used without it.
struct Device {
  bool active = false;
  std::string path = "/dev/video0";
  std::vector<Mode> listed;  // what the enumeration gives
  std::vector<Mode> modes;   // what S_FMT picks from
  // The distinct formats of listed in order of first appearance, which is the order
  // VIDIOC_ENUM_FMT counts them in.
  std::vector<uint32_t> formats;
  std::vector<std::vector<unsigned char>> jpegs;
  std::string control, log;
  int failedOpenMs = 0;

  std::mutex mutex;
  size_t current = 0;  // index into modes
  v4l2_fract interval{1, 30};
  std::map<int, Handle> handles;

  // Reads the environment once, at first use. An unset FAKE_V4L2_MODES leaves active false and the
  // wrappers pass through; a set but empty one still makes the camera active.
  Device() {
    const char* m = getenv("FAKE_V4L2_MODES");
    if (!m) return;
    active = true;
    parse(m);
    if (const char* c = getenv("FAKE_V4L2_CONTROL")) control = c;
    if (const char* l = getenv("FAKE_V4L2_LOG")) log = l;
    if (const char* d = getenv("FAKE_V4L2_FAILED_OPEN_MS")) failedOpenMs = atoi(d);
    const char* prefix = getenv("FAKE_V4L2_JPEG");
    const char* count = getenv("FAKE_V4L2_JPEG_COUNT");
    // A picture that cannot be read goes in as an empty one, so picture k stays at index k.
    for (int k = 0; prefix && count && k < atoi(count); ++k)
      jpegs.push_back(readFile(prefix + std::to_string(k) + ".jpg"));
    modes = listed;
    // Put into modes but not into listed: enumeration finds nothing, yet a format can still be
    // set. It also keeps modes from being empty, which modes[0] below and nearest rely on.
    if (modes.empty()) {
      Mode hidden;
      hidden.fourcc = V4L2_PIX_FMT_YUYV;
      hidden.w = 640;
      hidden.h = 480;
      hidden.intervals.push_back({1, 30});
      modes.push_back(hidden);
    }
    for (const Mode& mode : listed)
      if (std::find(formats.begin(), formats.end(), mode.fourcc) == formats.end()) formats.push_back(mode.fourcc);
    interval = modes[0].intervals.empty() ? v4l2_fract{1, 30} : modes[0].intervals[0];
  }

  static std::vector<unsigned char> readFile(const std::string& name) {
    std::vector<unsigned char> data;
    int fd = realOpen(name.c_str(), O_RDONLY);
    if (fd < 0) return data;
    unsigned char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
    realClose(fd);
    return data;
  }

  // Takes the list apart at blanks and skips items of another shape. In "YUYV:1280x720@10/7.5/5"
  // the colon is at 4, the x at 9 and the @ at 13; atoi stops at the first character that is no
  // digit, so the width reads as 1280 and the height as 720.
  void parse(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find(' ', pos);
      if (end == std::string::npos) end = text.size();
      std::string item = text.substr(pos, end - pos);
      pos = end + 1;
      size_t colon = item.find(':'), x = item.find('x'), at = item.find('@');
      if (colon != 4 || x == std::string::npos || at == std::string::npos) continue;
      Mode mode;
      mode.fourcc = v4l2_fourcc(item[0], item[1], item[2], item[3]);
      mode.w = atoi(item.c_str() + colon + 1);
      mode.h = atoi(item.c_str() + x + 1);
      std::string rates = item.substr(at + 1);
      size_t r = 0;
      while (r < rates.size()) {
        size_t slash = rates.find('/', r);
        if (slash == std::string::npos) slash = rates.size();
        double fps = atof(rates.substr(r, slash - r).c_str());
        r = slash + 1;
        if (fps <= 0) continue;
        // 7.5 a second is 2/15 of a second a picture.
        uint32_t mul = std::fabs(fps - std::round(fps)) < 1e-6 ? 1 : 2;
        // Whole rates get numerator 1, so 30 becomes 1/30. Others are rounded to the nearest half:
        // 29.97 becomes 2/60, which is 30 a second.
        mode.intervals.push_back({mul, static_cast<uint32_t>(std::lround(fps * mul))});
      }
      listed.push_back(mode);
    }
  }

  // Reads the control file afresh at each call, so a test can pull the plug or stall the camera in
  // the middle of a run. A missing or empty file counts as present.
  std::string state() const {
    if (control.empty()) return "present";
    std::vector<unsigned char> data = readFile(control);
    std::string word(data.begin(), data.end());
    word = word.substr(0, word.find_first_of(" \n"));
    return word.empty() ? "present" : word;
  }

  // Opens, appends and closes for each line, so a test can read the log while the program runs.
  // Its callers hold the mutex, which keeps events in the order they took effect.
  void note(const std::string& line) const {
    if (log.empty()) return;
    int fd = realOpen(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::string l = line + "\n";
    ssize_t ignored = ::write(fd, l.data(), l.size());
    (void)ignored;
    realClose(fd);
  }

  // The first letter sits in the lowest byte, the reverse of what v4l2_fourcc packs.
  static std::string fourccText(uint32_t f) {
    return std::string{char(f & 0xff), char((f >> 8) & 0xff), char((f >> 16) & 0xff), char((f >> 24) & 0xff)};
  }

  const Mode& mode() const { return modes[current]; }
  double period() const {
    double s = seconds(interval);
    return s > 0 ? s : 1.0 / 30;
  }
  static bool compressed(uint32_t f) { return f == V4L2_PIX_FMT_MJPEG || f == V4L2_PIX_FMT_JPEG; }
  // Two bytes a pixel: exact for YUYV (640x480 needs 614400) and used as the upper bound for a
  // compressed picture.
  size_t imageSize(const Mode& m) const { return static_cast<size_t>(m.w) * m.h * 2; }

  // As a UVC driver does: the format asked for or else the first, its
  // nearest size, the rate nearest to the one set.
  size_t nearest(uint32_t fourcc, int w, int h) const {
    // The first mode's format stands unless the one asked for is among the modes; either way at
    // least one mode matches f, so best ends up on a real match.
    uint32_t f = modes[0].fourcc;
    for (const Mode& m : modes)
      if (m.fourcc == fourcc) f = fourcc;
    size_t best = 0;
    long long bestD = -1;
    for (size_t i = 0; i < modes.size(); ++i) {
      if (modes[i].fourcc != f) continue;
      long long mw = modes[i].w, mh = modes[i].h;
      // The area the two sizes do not share when laid corner on corner. For 800x600 asked, 640x480
      // gives 307200 + 480000 - 2 * 307200 = 172800 and 1280x720 gives 441600, so 640x480 wins. On
      // a tie the earlier mode stays.
      long long d = mw * mh + 1LL * w * h - 2 * std::min<long long>(mw, w) * std::min<long long>(mh, h);
      if (bestD < 0 || d < bestD) {
        bestD = d;
        best = i;
      }
    }
    return best;
  }

  // Compares times, not rates, and the two can differ: for 1/20 wanted, 1/30 (0.017 s away) beats
  // 1/12 (0.033 s away), though 12 a second is nearer to 20 than 30 is. A tie keeps the earlier
  // entry.
  v4l2_fract nearestInterval(const Mode& m, v4l2_fract want) const {
    if (m.intervals.empty()) return {1, 30};
    v4l2_fract best = m.intervals[0];
    for (const v4l2_fract& f : m.intervals)
      if (std::fabs(seconds(f) - seconds(want)) < std::fabs(seconds(best) - seconds(want))) best = f;
    return best;
  }

  // Clears the whole pix part first, so nothing the caller left there comes back as an answer. A
  // compressed format has no fixed row length and reports 0; YUYV at 640 wide reports 1280.
  void fillFormat(v4l2_format* f, const Mode& m) const {
    f->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f->fmt.pix = v4l2_pix_format();
    f->fmt.pix.width = static_cast<uint32_t>(m.w);
    f->fmt.pix.height = static_cast<uint32_t>(m.h);
    f->fmt.pix.pixelformat = m.fourcc;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = compressed(m.fourcc) ? 0 : static_cast<uint32_t>(m.w) * 2;
    f->fmt.pix.sizeimage = static_cast<uint32_t>(imageSize(m));
    f->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
  }

  // Draws picture seq in the current mode; called with the mutex held, so the mode cannot change
  // halfway. An MJPEG mode without pictures yields an empty buffer, and a picture larger than the
  // buffer is cut to fit.
  void render(Buffer& b, long seq) {
    const Mode& m = mode();
    if (compressed(m.fourcc)) {
      if (jpegs.empty()) {
        b.bytesused = 0;
        return;
      }
      const std::vector<unsigned char>& j = jpegs[static_cast<size_t>(seq) % jpegs.size()];
      size_t n = std::min(j.size(), b.length);
      std::memcpy(b.mem, j.data(), n);
      b.bytesused = static_cast<uint32_t>(n);
      return;
    }
    unsigned char* p = static_cast<unsigned char*>(b.mem);
    // The pattern repeats after 16 pictures. Picture 21 has code 5, binary 0101, so stripes 0 and
    // 2 are light and 1 and 3 dark.
    const int code = static_cast<int>(seq % 16);
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) {
        // At 640 wide a stripe is 160 pixels: x = 159 gives 0, x = 160 gives 1.
        int stripe = std::min(3, x * 4 / m.w);
        unsigned char* px = p + (static_cast<size_t>(y) * m.w + x) * 2;
        px[0] = (code >> stripe) & 1 ? 230 : 40;
        // Every second byte is colour, U and V in turn; 128 is neutral for both, so the stripes
        // are grey.
        px[1] = 128;
      }
    b.bytesused = static_cast<uint32_t>(imageSize(m));
  }

  int fail(int e) {
    errno = e;
    return -1;
  }

  int ioctl(int fd, unsigned long request, void* arg);
  // Seconds until the handle's next picture is due; < 0 when none will come.
  double untilNext(int fd);
};

// Never deleted, so a close or munmap that arrives while the process is exiting still finds it.
// The first call builds it, whichever wrapper that comes from.
Device& device() {
  static Device* d = new Device;
  return *d;
}

// Takes the mutex, so it must not be called with it held. active is tested first, without the
// lock, which keeps an idle library out of the way of ordinary calls.
bool isFake(int fd) {
  Device& d = device();
  if (!d.active) return false;
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.handles.count(fd) != 0;
}

// Answers one request as a driver would: 0, or -1 with errno set. The control file is read before
// the mutex is taken, so other descriptors do not wait for that. Callers check isFake first,
// because handles[fd] would otherwise create an entry.
int Device::ioctl(int fd, unsigned long request, void* arg) {
  const std::string now = state();
  std::lock_guard<std::mutex> lock(mutex);
  Handle& hd = handles[fd];
  if (now == "unplugged") return fail(ENODEV);
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* c = static_cast<v4l2_capability*>(arg);
      *c = v4l2_capability();
      std::snprintf(reinterpret_cast<char*>(c->driver), sizeof c->driver, "fakecam");
      std::snprintf(reinterpret_cast<char*>(c->card), sizeof c->card, "Pretend Webcam");
      std::snprintf(reinterpret_cast<char*>(c->bus_info), sizeof c->bus_info, "usb-0000:00:14.0-1");
      c->version = 0x060100;
      c->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      c->capabilities = c->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_G_INPUT: *static_cast<int*>(arg) = 0; return 0;
    case VIDIOC_S_INPUT: return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case VIDIOC_ENUMINPUT: {
      auto* in = static_cast<v4l2_input*>(arg);
      if (in->index != 0) return fail(EINVAL);
      *in = v4l2_input();
      std::snprintf(reinterpret_cast<char*>(in->name), sizeof in->name, "Camera 1");
      in->type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index >= formats.size()) return fail(EINVAL);
      // Kept aside because the next line clears the struct it came in.
      const uint32_t index = f->index;
      *f = v4l2_fmtdesc();
      f->index = index;
      f->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      f->pixelformat = formats[index];
      f->flags = compressed(formats[index]) ? V4L2_FMT_FLAG_COMPRESSED : 0;
      std::snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s",
                    fourccText(formats[index]).c_str());
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      // Counts only modes of the format asked for. With one YUYV mode followed by two MJPG ones,
      // MJPG index 1 is the third entry of listed. Running past the last one gives EINVAL, which
      // ends the caller's enumeration.
      uint32_t n = 0;
      for (const Mode& m : listed) {
        if (m.fourcc != s->pixel_format) continue;
        if (n++ != s->index) continue;
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = static_cast<uint32_t>(m.w);
        s->discrete.height = static_cast<uint32_t>(m.h);
        return 0;
      }
      return fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* i = static_cast<v4l2_frmivalenum*>(arg);
      for (const Mode& m : listed) {
        if (m.fourcc != i->pixel_format || m.w != int(i->width) || m.h != int(i->height)) continue;
        // A mode without rates fails here at index 0 already, so it lists no intervals.
        if (i->index >= m.intervals.size()) return fail(EINVAL);
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        i->discrete = m.intervals[i->index];
        return 0;
      }
      return fail(EINVAL);
    }
    case VIDIOC_G_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      fillFormat(f, mode());
      return 0;
    }
    case VIDIOC_TRY_FMT:
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      size_t pick = nearest(f->fmt.pix.pixelformat, int(f->fmt.pix.width), int(f->fmt.pix.height));
      // Trying a format only reports what would be picked; setting it also changes the shared
      // mode, and is refused while a descriptor is streaming, since its buffers were sized for the
      // old one.
      if (request == VIDIOC_S_FMT) {
        for (const auto& other : handles)
          if (other.second.streaming) return fail(EBUSY);
        current = pick;
        // Needs current to be set already, as mode() reads it. Coming from 1/30 to a mode with
        // 1/10, 2/15 and 1/5, the interval becomes 1/10.
        interval = nearestInterval(mode(), interval);
        note("fmt " + fourccText(mode().fourcc) + " " + std::to_string(mode().w) + "x" + std::to_string(mode().h));
      }
      fillFormat(f, modes[pick]);
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (request == VIDIOC_S_PARM) {
        // A rate of 0 asks for the fastest, as the UVC driver takes it.
        v4l2_fract want = p->parm.capture.timeperframe;
        // Zero seconds a picture is nearest to the shortest interval listed: of 1/30 and 1/15 it
        // gets 1/30.
        if (want.denominator == 0) want = {0, 1};
        interval = nearestInterval(mode(), want);
        note("parm " + std::to_string(interval.numerator) + "/" + std::to_string(interval.denominator));
      }
      p->parm.capture = v4l2_captureparm();
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe = interval;
      p->parm.capture.readbuffers = 0;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->memory != V4L2_MEMORY_MMAP || r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (hd.streaming) return fail(EBUSY);
      // The old buffers go before new ones are made, so a count of 0 just frees them. Addresses
      // mapped earlier are dead after this.
      for (Buffer& b : hd.buffers) realMunmap(b.mem, b.length);
      hd.buffers.clear();
      hd.queued.clear();
      // At most 8, told to the caller through r->count. The buffers are sized for the mode of this
      // moment, so the format has to be set first.
      uint32_t count = std::min<uint32_t>(r->count, 8);
      for (uint32_t i = 0; i < count; ++i) {
        Buffer b;
        b.length = imageSize(mode());
        b.mem = realMmap(b.length);
        if (b.mem == MAP_FAILED) return fail(ENOMEM);
        hd.buffers.push_back(b);
      }
      r->count = count;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (request == VIDIOC_DQBUF) {
        if (!hd.streaming) return fail(EINVAL);
        // Does not wait, even on a descriptor opened without O_NONBLOCK; waiting is left to select
        // and poll.
        if (now == "stalled" || hd.queued.empty()) return fail(EAGAIN);
        const double elapsed = std::chrono::duration<double>(Clock::now() - hd.start).count();
        // The picture number follows the clock, not the calls. At 1/30, 0.51 s after streamon, due
        // is 15; if 12 was the last one taken, 13 and 14 are skipped and nextSeq becomes 16.
        const long due = static_cast<long>(elapsed / period());
        if (due < hd.nextSeq) return fail(EAGAIN);
        // Pictures nobody took in time are dropped, as a driver does.
        const long seq = due;
        hd.nextSeq = seq + 1;
        // Buffers are filled in the order they were queued, and the caller owns this one until it
        // queues it again.
        b->index = hd.queued.front();
        hd.queued.pop_front();
        render(hd.buffers[b->index], seq);
        note("frame " + std::to_string(seq));
        b->sequence = static_cast<uint32_t>(seq);
      } else if (b->index >= hd.buffers.size()) {
        return fail(EINVAL);
      } else if (request == VIDIOC_QBUF) {
        hd.queued.push_back(b->index);
      }
      const Buffer& buf = hd.buffers[b->index];
      b->length = static_cast<uint32_t>(buf.length);
      // Not a real file offset but the index in disguise: buffer 2 gets 0x2000000, and mmap
      // divides by the same step to get 2 back. Both places must use the same number.
      b->m.offset = b->index * 0x1000000u;
      b->bytesused = request == VIDIOC_DQBUF ? buf.bytesused : 0;
      b->field = V4L2_FIELD_NONE;
      b->flags = V4L2_BUF_FLAG_MAPPED | (request == VIDIOC_DQBUF ? V4L2_BUF_FLAG_DONE : 0);
      if (std::find(hd.queued.begin(), hd.queued.end(), b->index) != hd.queued.end()) b->flags |= V4L2_BUF_FLAG_QUEUED;
      return 0;
    }
    case VIDIOC_STREAMON:
      hd.streaming = true;
      // Picture numbers count from here. Number 0 is due at once, provided a buffer is queued.
      hd.start = Clock::now();
      hd.nextSeq = 0;
      note("streamon");
      return 0;
    case VIDIOC_STREAMOFF:
      hd.streaming = false;
      // As V4L2 asks, stopping hands the buffers back; they have to be queued again before the
      // next start.
      hd.queued.clear();
      note("streamoff");
      return 0;
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "ioctl 0x%lx", request);
      // Logged so that a test can see which request the camera does not know.
      note(hex);
      return fail(EINVAL);
    }
  }
}

double Device::untilNext(int fd) {
  const std::string now = state();
  std::lock_guard<std::mutex> lock(mutex);
  Handle& hd = handles[fd];
  if (now == "unplugged") return 0;  // readable: the next ioctl tells ENODEV
  // Without streaming or a queued buffer no picture can arrive, however long the caller waits.
  if (now == "stalled" || !hd.streaming || hd.queued.empty()) return -1;
  const double elapsed = std::chrono::duration<double>(Clock::now() - hd.start).count();
  // With nextSeq 16 at 1/30 and 0.51 s gone, 0.533 - 0.51 leaves about 0.023 s. An overdue picture
  // gives exactly 0, the value waitReady tests for.
  return std::max(0.0, hd.nextSeq * period() - elapsed);
}

// Waits on the fake device for at most timeoutMs (< 0: for ever); true when
// a picture (or an error) is there to take.
bool waitReady(int fd, long timeoutMs) {
  // For ever is 2^40 ms, about 35 years: far enough, and still small enough to add to the clock
  // without overflow.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 1L << 40 : timeoutMs);
  for (;;) {
    double until = device().untilNext(fd);
    if (until == 0) return true;
    auto now = Clock::now();
    // Tested after the first look, so a timeout of 0 still reports a picture that is already
    // there.
    if (now >= deadline) return false;
    // Looks again now and then: the camera may come back or go away.
    auto step = std::chrono::milliseconds(20);
    // Sleeps until the picture is due, but at most 20 ms. The cast drops fractions, so 1 ms is
    // added: 12.7 ms becomes 13, not 12, which would wake too early.
    if (until > 0)
      step =
          std::min(step, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(until)) +
                             std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::min<Clock::duration>(step, deadline - now));
  }
}

// Compares the text of the path, so the device under another name, such as a link, goes to the C
// library.
bool isOurPath(const char* path) {
  Device& d = device();
  return d.active && path && d.path == path;
}

int fakeOpen(int flags) {
  Device& d = device();
  if (d.state() == "unplugged") {
    if (d.failedOpenMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(d.failedOpenMs));
    errno = ENOENT;
    return -1;
  }
  // A real descriptor on /dev/null reserves the number, so the kernel gives it to nobody else
  // while the camera is open, and the real close works on it later.
  int fd = realOpen("/dev/null", (flags & O_NONBLOCK) | O_RDWR | O_CLOEXEC);
  if (fd < 0) return fd;
  std::lock_guard<std::mutex> lock(d.mutex);
  d.handles[fd] = Handle();
  d.note("open");
  return fd;
}

mode_t modeArg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

// Each use makes one exported function with its own static pointer to the next function of that
// name. The mode is fetched before the path is tested, as the variable arguments have to be
// forwarded one by one.
#define FAKE_OPEN(name)                                             \
  int name(const char* path, int flags, ...) {                      \
    va_list ap;                                                     \
    va_start(ap, flags);                                            \
    mode_t mode = modeArg(flags, ap);                               \
    va_end(ap);                                                     \
    if (isOurPath(path)) return fakeOpen(flags);                    \
    static auto next = real<int (*)(const char*, int, ...)>(#name); \
    return next(path, flags, mode);                                 \
  }
// Programs built for 64-bit file offsets may call open64 instead, so both names are caught.
FAKE_OPEN(open)
FAKE_OPEN(open64)

#define FAKE_OPENAT(name)                                                \
  int name(int dirfd, const char* path, int flags, ...) {                \
    va_list ap;                                                          \
    va_start(ap, flags);                                                 \
    mode_t mode = modeArg(flags, ap);                                    \
    va_end(ap);                                                          \
    if (isOurPath(path)) return fakeOpen(flags);                         \
    static auto next = real<int (*)(int, const char*, int, ...)>(#name); \
    return next(dirfd, path, flags, mode);                               \
  }
FAKE_OPENAT(openat)
FAKE_OPENAT(openat64)

int __open_2(const char* path, int flags) {
  // glibc's fortified headers can turn an open without a mode into this call, which would
  // otherwise go past the wrapper above.
  if (isOurPath(path)) return fakeOpen(flags);
  static auto next = real<int (*)(const char*, int)>("__open_2");
  return next(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (isOurPath(path)) return fakeOpen(flags);
  static auto next = real<int (*)(const char*, int)>("__open64_2");
  return next(path, flags);
}

int close(int fd) {
  static auto next = real<int (*)(int)>("close");
  if (isFake(fd)) {
    Device& d = device();
    std::lock_guard<std::mutex> lock(d.mutex);
    for (Buffer& b : d.handles[fd].buffers) realMunmap(b.mem, b.length);
    // Forgotten before the real close below. The other way round, another thread could be given
    // the same number for an ordinary file in between and have it taken for the camera.
    d.handles.erase(fd);
    d.note("close");
  }
  return next(fd);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  // Taken as a pointer whatever the request is, and passed on unchanged for descriptors that are
  // not the camera's.
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (isFake(fd)) return device().ioctl(fd, request, arg);
  static auto next = real<int (*)(int, unsigned long, ...)>("ioctl");
  return next(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  // Anonymous mappings carry fd -1 and skip the lookup and its lock.
  if (fd >= 0 && isFake(fd)) {
    Device& d = device();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto& buffers = d.handles[fd].buffers;
    size_t index = static_cast<size_t>(offset) / 0x1000000u;
    if (index >= buffers.size() || length > buffers[index].length) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    // Hands out the very memory render writes to, so the caller sees new pictures without a copy.
    // addr, prot and flags play no part here.
    return buffers[index].mem;
  }
  static auto next = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  return next(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  // Through the wrapper above, so the camera's buffers are recognised here too.
  return mmap(addr, length, prot, flags, fd, offset);
}

int munmap(void* addr, size_t length) {
  Device& d = device();
  if (d.active) {
    // The lock is held while the buffer lists are searched, since another thread may be replacing
    // or freeing them. A match is by start address; the memory itself stays until the buffers are
    // requested anew or the descriptor is closed.
    std::lock_guard<std::mutex> lock(d.mutex);
    for (auto& h : d.handles)
      for (Buffer& b : h.second.buffers)
        if (b.mem == addr) return 0;  // the device's own memory, freed with it
  }
  static auto next = real<int (*)(void*, size_t)>("munmap");
  return next(addr, length);
}

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout) {
  int fake = -1;
  // The first camera descriptor found decides: the wait is then for it alone, and other
  // descriptors in the sets are reported as not ready.
  for (int fd = 0; fd < nfds && fake < 0; ++fd)
    if (((readfds && FD_ISSET(fd, readfds)) || (writefds && FD_ISSET(fd, writefds))) && isFake(fd)) fake = fd;
  if (fake < 0) {
    static auto next = real<int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*)>("select");
    return next(nfds, readfds, writefds, exceptfds, timeout);
  }
  // No timeout means wait for ever, passed on as -1; 1 s and 500000 us make 1500 ms.
  long ms = timeout ? timeout->tv_sec * 1000L + timeout->tv_usec / 1000 : -1;
  bool ready = waitReady(fake, ms);
  // select answers in the sets it was given, so they are emptied first; after a timeout they stay
  // empty.
  if (readfds) FD_ZERO(readfds);
  if (writefds) FD_ZERO(writefds);
  if (exceptfds) FD_ZERO(exceptfds);
  if (!ready) return 0;
  if (readfds) FD_SET(fake, readfds);
  return 1;
}

int poll(struct pollfd* fds, nfds_t n, int timeout) {
  int fake = -1;
  // Looks for the camera as select does, but keeps the entry's index, since the answer goes into
  // that entry.
  for (nfds_t i = 0; i < n && fake < 0; ++i)
    if (isFake(fds[i].fd)) fake = static_cast<int>(i);
  if (fake < 0) {
    static auto next = real<int (*)(struct pollfd*, nfds_t, int)>("poll");
    return next(fds, n, timeout);
  }
  bool ready = waitReady(fds[fake].fd, timeout);
  for (nfds_t i = 0; i < n; ++i) fds[i].revents = 0;
  if (!ready) return 0;
  // Reports readiness only for the read events the caller asked about; an unplugged camera shows
  // up here too, and the next ioctl tells the error.
  fds[fake].revents = static_cast<short>(fds[fake].events & (POLLIN | POLLRDNORM));
  return 1;
}

}  // extern "C"
