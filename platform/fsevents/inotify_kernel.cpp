#include <sys/inotify.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kernel.h"

namespace fsevents {
namespace {

class InotifyKernel final : public Kernel {
 public:
  int open() override {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0 ? fd_ : -errno;
  }

  int addWatch(const std::string &path, int fd, uint32_t mask) override {
    // Through the open folder, whose link in /proc must be followed: a folder above it may have
    // been renamed since it was opened (its records still unread), and the path would then name
    // nothing, or another folder. By name only without a folder open.
    int wd;
    if (fd >= 0) {
      const std::string link = "/proc/self/fd/" + std::to_string(fd);
      wd = inotify_add_watch(fd_, link.c_str(), mask & ~IN_DONT_FOLLOW);
    } else {
      wd = inotify_add_watch(fd_, path.c_str(), mask);
    }
    return wd >= 0 ? wd : -errno;
  }

  void removeWatch(int wd) override { inotify_rm_watch(fd_, wd); }

  ssize_t read(void *buffer, size_t size) override {
    ssize_t n = ::read(fd_, buffer, size);
    return n >= 0 ? n : -errno;
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

Kernel &inotifyKernel() {
  static Kernel &kernel = *new InotifyKernel;
  return kernel;
}

}  // namespace fsevents
