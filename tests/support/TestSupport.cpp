/*
 * Gives tests throwaway folders under /tmp, whole-file reads and writes, line searches and a
 * capture of descriptors 1 and 2. The capture points both descriptors at temporary files; a query
 * flushes the C and C++ buffers, then appends to the stream's text what its file has gained. The
 * length of that text doubles as the read position in the file. Stopping pulls one last time
 * before the descriptors go back.
 */
#include "TestSupport.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testing_support {

void expectOverriddenGlVersion() {
  const char* forced = getenv("MESA_GL_VERSION_OVERRIDE");
  if (!forced || std::string(forced) != "2.1") return;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  EXPECT_TRUE(version && std::string(version).rfind("2.1", 0) == 0) << (version ? version : "no GL version");
  EXPECT_FALSE(GLEW_VERSION_3_0);
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/mosaic-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing. Owner rights come back first,
  // since entries can't be deleted from a folder that a test made read-only.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

DataFolder::DataFolder(bool withBuiltFiles) {
  if (!withBuiltFiles) return;
  for (const char* name : {"akkurat-light-webfont.ttf", "vancouver.mp4"}) {
    std::error_code ec;
    fs::copy_file(std::string(MOSAIC_DATA_DIR) + "/" + name, file(name), ec);
  }
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool fileExists(const std::string& path) { return fs::exists(path); }

namespace {
int tempFile() {
  char tmpl[] = "/tmp/mosaic-capture-XXXXXX";
  int fd = mkstemp(tmpl);
  // The open descriptor keeps the nameless file alive, so closing it is all the cleanup needed.
  if (fd >= 0) unlink(tmpl);
  return fd;
}
}  // namespace

CaptureOutput::CaptureOutput() {
  // Text buffered before the capture must reach the real output now, or it would be flushed into
  // the capture files.
  std::cout.flush();
  std::cerr.flush();
  fflush(stdout);
  fflush(stderr);
  out_.fd = 1;
  err_.fd = 2;
  for (Stream* s : {&out_, &err_}) {
    s->file = tempFile();
    s->saved = dup(s->fd);
    dup2(s->file, s->fd);
  }
}

CaptureOutput::~CaptureOutput() { stop(); }

void CaptureOutput::pull(Stream& s) {
  if (s.file < 0) return;
  std::cout.flush();
  std::cerr.flush();
  fflush(stdout);
  fflush(stderr);
  // With 10 bytes in text and a file of 25, the next 15 are read from position 10. pread leaves
  // the offset alone, which the redirected descriptor shares for its writes.
  off_t size = lseek(s.file, 0, SEEK_END);
  if (size > static_cast<off_t>(s.text.size())) {
    std::string more(static_cast<size_t>(size) - s.text.size(), '\0');
    ssize_t n = pread(s.file, more.data(), more.size(), static_cast<off_t>(s.text.size()));
    if (n > 0) s.text.append(more.data(), static_cast<size_t>(n));
  }
}

void CaptureOutput::stop() {
  if (stopped_) return;
  // The last pull has to come before the files close. Afterwards file is -1, so pull returns at
  // once and out() and err() answer from text.
  pull(out_);
  pull(err_);
  stopped_ = true;
  for (Stream* s : {&out_, &err_}) {
    dup2(s->saved, s->fd);
    close(s->saved);
    close(s->file);
    s->file = -1;
  }
  // Failure messages written while capturing would be lost: show the tail.
  if (testing::Test::HasFailure()) {
    const size_t keep = 6000;
    std::string tail = out_.text.size() > keep ? out_.text.substr(out_.text.size() - keep) : out_.text;
    fprintf(stderr, "---- captured standard output (tail) ----\n%s\n---- end ----\n", tail.c_str());
  }
}

void CaptureOutput::clear() {
  for (Stream* s : {&out_, &err_}) {
    // Pulling first flushes pending output into the file, so it is dropped too instead of turning
    // up after the clear.
    pull(*s);
    if (s->file >= 0) {
      // The file's offset is shared with the redirected descriptor.
      if (ftruncate(s->file, 0) == 0) lseek(s->file, 0, SEEK_SET);
    }
    s->text.clear();
    s->taken = 0;
  }
}

std::string CaptureOutput::out() {
  pull(out_);
  return out_.text;
}

std::string CaptureOutput::err() {
  pull(err_);
  return err_.text;
}

std::string CaptureOutput::takeOut() {
  pull(out_);
  std::string t = out_.text.substr(out_.taken);
  out_.taken = out_.text.size();
  return t;
}

std::string CaptureOutput::takeErr() {
  pull(err_);
  std::string t = err_.text.substr(err_.taken);
  err_.taken = err_.text.size();
  return t;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

int countLines(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += (l == line);
  return n;
}

int findLine(const std::vector<std::string>& lines, const std::string& line, int from) {
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i)
    if (lines[i] == line) return static_cast<int>(i);
  return -1;
}

}  // namespace testing_support
