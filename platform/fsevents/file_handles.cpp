#include "file_handles.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fsevents {
namespace {

// struct file_handle with room for the largest handle, suitably aligned.
class HandleBuffer {
 public:
  HandleBuffer() { get()->handle_bytes = MAX_HANDLE_SZ; }
  file_handle *get() { return reinterpret_cast<file_handle *>(storage_); }

 private:
  alignas(file_handle) unsigned char storage_[sizeof(file_handle) + MAX_HANDLE_SZ];
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<std::string> linkOf(int fd) {
  char text[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), text, sizeof text);
  if (n <= 0 || static_cast<size_t>(n) == sizeof text) return std::nullopt;
  return std::string(text, static_cast<size_t>(n));
}

// Once: a rename between naming the folder and checking the name is no reason to give up on it.
constexpr int kNamingAttempts = 2;

}  // namespace

void writeHandleKey(std::string &key, const FileHandle &handle) {
  key.assign(reinterpret_cast<const char *>(handle.fsid.data()), handle.fsid.size());
  key.append(reinterpret_cast<const char *>(&handle.type), sizeof handle.type);
  key.append(handle.bytes);
}

std::optional<PathHandle> handleOfPath(const std::string &path) {
  Descriptor fd(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  HandleBuffer buffer;
  int mountId = 0;
  struct statfs fileSystem {};
  PathHandle handle;
  if (name_to_handle_at(fd.get(), "", buffer.get(), &mountId, AT_EMPTY_PATH) != 0 ||
      fstatfs(fd.get(), &fileSystem) != 0 || fstat(fd.get(), &handle.status) != 0)
    return std::nullopt;
  std::memcpy(handle.fsid.data(), &fileSystem.f_fsid, handle.fsid.size());
  handle.type = buffer.get()->handle_type;
  handle.bytes.assign(reinterpret_cast<const char *>(buffer.get()->f_handle), buffer.get()->handle_bytes);
  return handle;
}

int openHandle(int mountFd, const FileHandle &handle, int flags) {
  if (handle.bytes.size() > MAX_HANDLE_SZ) return -EINVAL;
  HandleBuffer buffer;
  buffer.get()->handle_bytes = static_cast<unsigned>(handle.bytes.size());
  buffer.get()->handle_type = handle.type;
  std::memcpy(buffer.get()->f_handle, handle.bytes.data(), handle.bytes.size());
  int fd = open_by_handle_at(mountFd, buffer.get(), flags | O_CLOEXEC);
  return fd >= 0 ? fd : -errno;
}

FolderPlace placeOfFolder(int mountFd, const FileHandle &handle) {
  FolderPlace place;
  // A folder opened for reading rather than O_PATH: where the kernel lets a namespace's own
  // root open handles, it refuses O_PATH.
  Descriptor fd(openHandle(mountFd, handle, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
  // Whatever keeps it from opening (gone, or a refusal), its place is unknown: never outside.
  if (fd.get() < 0) return place;
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return place;
  place.inode = status.st_ino;
  for (int attempt = 0; attempt < kNamingAttempts; ++attempt) {
    std::optional<std::string> path = linkOf(fd.get());
    if (!path) return place;
    if (status.st_nlink == 0) {
      // Removed while something still holds it: the kernel names its last place.
      static const std::string kDeleted = " (deleted)";
      if (path->size() > kDeleted.size() && path->compare(path->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path->resize(path->size() - kDeleted.size());
      if (path->front() == '/') place.path = std::move(*path);
      return place;
    }
    // Outside the mount's own subtree the kernel's name is not a path to the folder at all.
    struct stat named {};
    if (path->front() == '/' && lstat(path->c_str(), &named) == 0 && named.st_dev == status.st_dev &&
        named.st_ino == status.st_ino) {
      place.state = FolderPlace::kFound;
      place.path = std::move(*path);
      return place;
    }
  }
  place.state = FolderPlace::kElsewhere;
  return place;
}

}  // namespace fsevents
