#include "shared_ids.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "store_trust.h"

namespace fsevents {

static_assert(std::atomic<FSEventStreamEventId>::is_always_lock_free,
              "the counter is shared between processes, so it must be a plain word");

std::string SharedIds::fileFor(const std::string &storeFolder) { return storeFolder + "/event-ids"; }

SharedIds::SharedIds(const std::string &storeFolder) : file_(fileFor(storeFolder)) {
  const int fd = openPrivateFile(file_, O_RDWR | O_CREAT);
  struct stat status {};
  void *mapped = MAP_FAILED;
  // A new file is zero-filled when grown; one of the right size is left as it is (never shrunk:
  // another process may have it mapped).
  if (fstat(fd, &status) == 0 && (status.st_size >= static_cast<off_t>(sizeof(FSEventStreamEventId)) ||
                                  ftruncate(fd, sizeof(FSEventStreamEventId)) == 0))
    mapped = mmap(nullptr, sizeof(FSEventStreamEventId), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = errno;
  close(fd);
  if (mapped == MAP_FAILED) throw std::runtime_error("mapping " + file_ + ": " + std::strerror(error));
  auto *counter = static_cast<std::atomic<FSEventStreamEventId> *>(mapped);
  // Ids are microseconds since 2001 at most a little ahead: one this far up is no counter of ours,
  // and ids from it would not fit the stores.
  if (counter->load() > kMostSharedId) {
    munmap(mapped, sizeof(FSEventStreamEventId));
    throw StoreRefused(file_ + " holds an id no store can keep; move it away (history stays)");
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  counter_ = counter;
}

SharedIds::~SharedIds() { munmap(counter_, sizeof(FSEventStreamEventId)); }

bool SharedIds::stillShared() const {
  struct stat status {};
  return lstat(file_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

}  // namespace fsevents
