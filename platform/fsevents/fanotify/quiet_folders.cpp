#include "quiet_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include "file_handles.h"

namespace fsevents {
namespace {

// Changes dropped before a folder is made quiet: a folder that changes now and then costs
// nothing worth a mark.
constexpr unsigned kBusy = 128;
// Folders counted at once, and quiet at once, at most: each quiet folder is a mark the kernel
// keeps for the group.
constexpr size_t kMostCounted = 4096;
constexpr size_t kMostQuiet = 1024;

}  // namespace

bool QuietFolders::droppedEnough(const std::string &key) {
  if (refused_ || quiet_ >= kMostQuiet) return false;
  if (counts_.size() >= kMostCounted) counts_.clear();
  return ++counts_[key] == kBusy;
}

void QuietFolders::quieten(const FileHandle &folder, int mountFd) {
  if (mountFd < 0) return;
  const int fd = openHandle(mountFd, folder, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (fd < 0) return;
  const int ignored = kernel_.ignoreFilesIn(fd);
  close(fd);
  if (ignored == 0)
    ++quiet_;
  else
    refused_ = true;
}

bool QuietFolders::hearAll() {
  counts_.clear();
  if (quiet_ == 0) return false;
  kernel_.stopIgnoring();
  quiet_ = 0;
  return true;
}

}  // namespace fsevents
