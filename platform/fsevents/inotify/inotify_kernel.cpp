#include <sys/inotify.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "inotify_kernel.h"

namespace fsevents {
namespace {

class RealInotifyKernel final : public InotifyKernel {
 public:
  int open() override {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd_ >= 0 ? fd_ : -errno;
  }

  int addWatch(const std::string &path, int fd, uint32_t mask) override {
    // By name while the kernel takes the path in one piece (a third quicker than through /proc).
    // A folder above may have been renamed since the folder was opened (its records still
    // unread), and the path then names nothing: then, and past PATH_MAX, through the open folder,
    // whose link in /proc must be followed.
    if (path.size() < PATH_MAX || fd < 0) {
      const int wd = inotify_add_watch(fd_, path.c_str(), mask);
      if (wd >= 0 || fd < 0 || (errno != ENOENT && errno != ENOTDIR)) return wd >= 0 ? wd : -errno;
    }
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const int wd = inotify_add_watch(fd_, link.c_str(), mask & ~IN_DONT_FOLLOW);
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

InotifyKernel &realInotifyKernel() {
  static InotifyKernel &kernel = *new RealInotifyKernel;
  return kernel;
}

}  // namespace fsevents
