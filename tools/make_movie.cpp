// Writes the short movie the application plays unseen: 2 s of 160x90 at
// 30 fps, a moving bar over a gradient, frame k's number as the grey level
// 4k of the top-left 16x16 block. Exits non-zero (and so fails the build)
// unless the written file reads back as the same 60 frames.

#include <cstdio>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

constexpr int kWidth = 160, kHeight = 90, kFrames = 60;
constexpr double kFps = 30;

cv::Mat frame(int k) {
  cv::Mat bgr(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x + k), static_cast<uchar>(2 * y), 96);
  int barX = (k * kWidth / kFrames) % kWidth;
  cv::rectangle(bgr, cv::Rect(barX, 0, 12, kHeight), cv::Scalar(255, 255, 255), cv::FILLED);
  cv::rectangle(bgr, cv::Rect(0, 0, 16, 16), cv::Scalar::all(4 * k), cv::FILLED);
  return bgr;
}

bool write(const std::string& path) {
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), kFps,
                         cv::Size(kWidth, kHeight));
  if (!writer.isOpened()) {
    std::fprintf(stderr, "make_movie: cannot write an mp4v movie to %s\n", path.c_str());
    return false;
  }
  for (int k = 0; k < kFrames; ++k) writer.write(frame(k));
  writer.release();
  return true;
}

bool check(const std::string& path) {
  cv::VideoCapture cap(path, cv::CAP_FFMPEG);
  if (!cap.isOpened()) {
    std::fprintf(stderr, "make_movie: %s was written but does not open\n", path.c_str());
    return false;
  }
  cv::Mat m;
  int n = 0;
  while (cap.read(m)) {
    if (m.cols != kWidth || m.rows != kHeight) {
      std::fprintf(stderr, "make_movie: %s reads back at %dx%d\n", path.c_str(), m.cols, m.rows);
      return false;
    }
    ++n;
  }
  double fps = cap.get(cv::CAP_PROP_FPS);
  if (n != kFrames || fps < kFps - 0.5 || fps > kFps + 0.5) {
    std::fprintf(stderr, "make_movie: %s reads back as %d frames at %.2f fps, not %d at %.0f\n", path.c_str(), n, fps,
                 kFrames, kFps);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_movie <path.mp4>\n");
    return 2;
  }
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  const std::string path = argv[1];
  // Written aside and moved into place, so a failed run leaves no movie that
  // a later build would take as done.
  const std::string part = path + ".part.mp4";
  if (!write(part) || !check(part)) {
    std::remove(part.c_str());
    return 1;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "make_movie: cannot move %s to %s\n", part.c_str(), path.c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
