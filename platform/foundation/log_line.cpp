#include "log_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace foundation {
namespace {

std::string timestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // localtime_r alone keeps the zone it first saw; NSLog follows a changed TZ.
  tzset();
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
  return text;
}

std::string processHeader() {
  return std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + ":" + std::to_string(gettid()) +
         "]";
}

std::mutex &writeMutex() {
  static std::mutex &mutex = *new std::mutex;
  return mutex;
}

}  // namespace

void writeLogLine(const std::string &message) {
  // The lock also covers tzset and localtime_r, which share the C library's zone state.
  std::lock_guard<std::mutex> lock(writeMutex());
  std::string line = timestamp() + " " + processHeader() + " " + message;
  if (message.empty() || message.back() != '\n') line += '\n';

  size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // nowhere to log to: a log call never fails its caller
    written += static_cast<size_t>(count);
  }
}

}  // namespace foundation
