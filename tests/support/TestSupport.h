#pragma once
// Small helpers shared by the tests.

#include <string>
#include <vector>

namespace testing_support {

// A fresh, empty folder under /tmp, removed (with its content) on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A data folder for one run: a TempDir holding copies of the built data
// files (font, movie) unless told otherwise.
class DataFolder : public TempDir {
 public:
  explicit DataFolder(bool withBuiltFiles = true);
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Captures standard output (file descriptor 1, so printf and std::cout alike)
// and standard error while alive.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  // Stops capturing (once) and returns what was written.
  std::string out();
  std::string err();

 private:
  void stop();
  bool stopped_ = false;
  std::string out_, err_;
};

std::vector<std::string> splitLines(const std::string& text);
// Number of lines equal to line.
int countLines(const std::vector<std::string>& lines, const std::string& line);
// Index of the first line equal to line at or after from, or -1.
int findLine(const std::vector<std::string>& lines, const std::string& line, int from = 0);

}  // namespace testing_support
