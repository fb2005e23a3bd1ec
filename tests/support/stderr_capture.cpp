/*
 * Points descriptor 2 at an unnamed temporary file and keeps a duplicate of the old one, which the
 * destructor puts back. Text is read from that file at any time in between.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <regex>
#include <sstream>
#include <stdexcept>

namespace testing_support {

StderrCapture::StderrCapture() : file_(std::tmpfile()), savedStderr_(dup(STDERR_FILENO)) {
  if (!file_ || savedStderr_ < 0) throw std::runtime_error("cannot capture standard error");
  // Sends text buffered earlier to the old destination, not into the capture.
  std::fflush(stderr);
  dup2(fileno(file_), STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  dup2(savedStderr_, STDERR_FILENO);
  close(savedStderr_);
  std::fclose(file_);
}

// pread takes its own offset, so reading does not move the file position that later writes to
// standard error share.
std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::string contents;
  char buffer[4096];
  for (off_t offset = 0;;) {
    ssize_t n = pread(fileno(file_), buffer, sizeof buffer, offset);
    if (n <= 0) break;
    contents.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return contents;
}

std::vector<std::string> StderrCapture::messages() const {
  // "2026-12-22 16:58:25.123 name[pid:tid] message"
  static const std::regex header(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^\[]*\[\d+:[0-9a-fA-F]+\] )");
  std::vector<std::string> lines;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) lines.push_back(std::regex_replace(line, header, ""));
  return lines;
}

}  // namespace testing_support
