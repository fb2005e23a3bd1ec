#include "marked_file_systems.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "devices.h"
#include "file_handles.h"
#include "paths.h"

namespace fsevents {
namespace {

// A folder of the file system on `device`, open for reading handles, or -1.
int openOn(const std::string &folder, dev_t device) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && fstat(fd, &status) == 0 && status.st_dev == device) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The path to unmark by: the mark goes with the file system that the path is on.
std::optional<std::string> pathOn(const MarkedFileSystem &fileSystem) {
  struct stat status {};
  if (stat(fileSystem.anchor.c_str(), &status) == 0 && status.st_dev == fileSystem.device) return fileSystem.anchor;
  return mountPointOf(fileSystem.device);
}

}  // namespace

int MarkedFileSystems::addRoot(const std::string &root, Fsid &fsid) {
  struct stat status {};
  const std::string existing = nearestExistingFolder(root, LinksToFolders::kFollowed, status);
  struct statfs fileSystem {};
  if (statfs(existing.c_str(), &fileSystem) != 0) return -errno;
  std::memcpy(fsid.data(), &fileSystem.f_fsid, fsid.size());
  auto known = systems_.find(fsid);
  if (known != systems_.end()) {
    ++known->second.roots;
    return 0;
  }
  int marked = kernel_.markFileSystem(existing);
  if (marked != 0) return marked;
  MarkedFileSystem &added = systems_[fsid];
  added.fsid = fsid;
  added.device = status.st_dev;
  added.anchor = existing;
  added.roots = 1;
  learnInodes(added);
  return 0;
}

// The folders from the anchor up to the file system's own root: enough different objects to
// tell where the inode number sits in a handle.
void MarkedFileSystems::learnInodes(MarkedFileSystem &fileSystem) {
  std::string folder = fileSystem.anchor;
  for (;;) {
    std::optional<PathHandle> handle = handleOfPath(folder);
    if (!handle || handle->status.st_dev != fileSystem.device) return;
    fileSystem.inodes.learn(handle->view(), handle->status.st_ino);
    if (folder == "/") return;
    folder = parentOf(folder);
  }
}

bool MarkedFileSystems::removeRoot(const Fsid &fsid) {
  auto found = systems_.find(fsid);
  if (found == systems_.end() || --found->second.roots > 0) return false;
  // Unmounted already: its mark went with it.
  std::optional<std::string> path = pathOn(found->second);
  if (path) kernel_.unmarkFileSystem(*path);
  if (found->second.mountFd >= 0) close(found->second.mountFd);
  systems_.erase(found);
  return true;
}

MarkedFileSystem *MarkedFileSystems::find(const Fsid &fsid) {
  auto found = systems_.find(fsid);
  return found == systems_.end() ? nullptr : &found->second;
}

int MarkedFileSystems::mountFd(MarkedFileSystem &fileSystem) {
  if (fileSystem.mountFd >= 0) return fileSystem.mountFd;
  fileSystem.mountFd = openOn(fileSystem.anchor, fileSystem.device);
  if (fileSystem.mountFd < 0) {
    std::optional<std::string> mountPoint = mountPointOf(fileSystem.device);
    if (mountPoint) fileSystem.mountFd = openOn(*mountPoint, fileSystem.device);
  }
  return fileSystem.mountFd;
}

void MarkedFileSystems::closeMountFds() {
  for (auto &entry : systems_) {
    if (entry.second.mountFd >= 0) close(entry.second.mountFd);
    entry.second.mountFd = -1;
  }
}

}  // namespace fsevents
