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

// Suites registered once more under Mesa's override of the GL version to
// 2.1 must get a GL without 3.0 there, where composites are drawn cell by
// cell: checked for the current context when the override is set.
void expectOverriddenGlVersion();

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// Captures standard output and standard error (file descriptors 1 and 2, so
// printf and std::cout alike) while alive.
class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  // Everything written so far.
  std::string out();
  std::string err();
  // What was written since the last take.
  std::string takeOut();
  std::string takeErr();
  // Forgets everything captured so far (long runs).
  void clear();
  // Ends the capture early; out() and err() still answer.
  void stop();

 private:
  struct Stream {
    int fd = -1, saved = -1, file = -1;
    std::string text;
    size_t taken = 0;
  };
  void pull(Stream& s);
  Stream out_, err_;
  bool stopped_ = false;
};

std::vector<std::string> splitLines(const std::string& text);
// Number of lines equal to line.
int countLines(const std::vector<std::string>& lines, const std::string& line);
// Index of the first line equal to line at or after from, or -1.
int findLine(const std::vector<std::string>& lines, const std::string& line, int from = 0);

}  // namespace testing_support
