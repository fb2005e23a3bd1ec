// Captures what the process writes to standard error (where NSLog's lines go) while it is alive.
#ifndef FSEVENTS_TESTS_STDERR_CAPTURE_H
#define FSEVENTS_TESTS_STDERR_CAPTURE_H

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Everything written so far.
  std::string text() const;
  // The lines written so far, each without the log header NSLog puts before the message.
  std::vector<std::string> messages() const;

 private:
  std::FILE *file_;
  int savedStderr_;
};

}  // namespace testing_support

#endif
