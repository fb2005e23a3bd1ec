#include "fanotify_kernel.h"

#include <fcntl.h>
#include <linux/fanotify.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace fsevents {
namespace {

// glibc's wrappers are not everywhere; the system calls are.
int fanotifyInit(unsigned flags, unsigned eventFileFlags) {
  return static_cast<int>(syscall(SYS_fanotify_init, flags, eventFileFlags));
}

int fanotifyMark(int group, unsigned flags, uint64_t mask, const std::string &path) {
  return static_cast<int>(syscall(SYS_fanotify_mark, group, flags, mask, AT_FDCWD, path.c_str()));
}

class RealFanotifyKernel final : public FanotifyKernel {
 public:
  ~RealFanotifyKernel() override { close(); }

  int open() override {
    // FAN_REPORT_TARGET_FID names the created, removed or renamed item itself, so its inode is
    // known even when it is gone by the time the event is read. The process id stays the
    // thread group's (no FAN_REPORT_TID): a change by any thread of a process is that process's.
    // The queue unlimited where the process may (the source keeps it bounded itself): many
    // writers at once outpace any reader for a while, and the kernel's 16384 events are soon full.
    constexpr unsigned kFlags = FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME_TARGET;
    group_ = fanotifyInit(kFlags | FAN_UNLIMITED_QUEUE, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (group_ < 0 && errno == EPERM) group_ = fanotifyInit(kFlags, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    return group_ >= 0 ? group_ : -errno;
  }

  int markFileSystem(const std::string &path) override { return mark(FAN_MARK_ADD, path); }

  int unmarkFileSystem(const std::string &path) override { return mark(FAN_MARK_REMOVE, path); }

  ssize_t read(void *buffer, size_t size) override {
    ssize_t n = ::read(group_, buffer, size);
    return n >= 0 ? n : -errno;
  }

  size_t queued() override {
    int bytes = 0;
    return ioctl(group_, FIONREAD, &bytes) == 0 && bytes > 0 ? static_cast<size_t>(bytes) : 0;
  }

  int ignoreFilesIn(int folderFd) override {
    // Without FAN_ONDIR the folder's own changes and its subfolders' still come.
    constexpr uint64_t kFileChanges = FAN_CREATE | FAN_DELETE | FAN_MODIFY | FAN_ATTRIB | FAN_EVENT_ON_CHILD;
    const int marked = static_cast<int>(
        syscall(SYS_fanotify_mark, group_, FAN_MARK_ADD | FAN_MARK_IGNORE_SURV, kFileChanges, folderFd, nullptr));
    return marked == 0 ? 0 : -errno;
  }

  // Inode marks are the ignoring ones only: the roots' marks are file-system marks.
  void stopIgnoring() override { syscall(SYS_fanotify_mark, group_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr); }

  void close() override {
    if (group_ >= 0) ::close(group_);
    group_ = -1;
  }

 private:
  int mark(unsigned how, const std::string &path) {
    return fanotifyMark(group_, how | FAN_MARK_FILESYSTEM, fanotifyEventMask(), path) == 0 ? 0 : -errno;
  }

  int group_ = -1;
};

}  // namespace

uint64_t fanotifyEventMask() { return FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_MODIFY | FAN_ATTRIB | FAN_ONDIR; }

std::unique_ptr<FanotifyKernel> makeFanotifyKernel() { return std::make_unique<RealFanotifyKernel>(); }

}  // namespace fsevents
