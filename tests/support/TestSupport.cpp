#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  char tmpl[] = "/tmp/mosaic-test-XXXXXX";
  char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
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

CaptureOutput::CaptureOutput() {
  std::cout.flush();
  std::cerr.flush();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
}

CaptureOutput::~CaptureOutput() { stop(); }

void CaptureOutput::stop() {
  if (stopped_) return;
  stopped_ = true;
  std::cout.flush();
  std::cerr.flush();
  fflush(stdout);
  fflush(stderr);
  out_ = testing::internal::GetCapturedStdout();
  err_ = testing::internal::GetCapturedStderr();
}

std::string CaptureOutput::out() {
  stop();
  return out_;
}

std::string CaptureOutput::err() {
  stop();
  return err_;
}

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
