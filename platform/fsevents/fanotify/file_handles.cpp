#include "file_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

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
  Descriptor &operator=(Descriptor &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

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
// Folders climbed, at most, to name one whose path the kernel cannot give in one piece.
constexpr int kMostLevels = 4096;

bool sameObject(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name under which the folder open as `parentFd` holds `child`.
std::optional<std::string> nameIn(int parentFd, const struct stat &child) {
  DIR *dir = fdopendir(dup(parentFd));
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent *entry = readdir(dir)) {
    struct stat status {};
    if (entry->d_ino == child.st_ino && fstatat(parentFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameObject(status, child)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// Opens `names` one by one below the folder at `top`, as the kernel takes no path longer than
// PATH_MAX; a descriptor of the last, or -1.
int openBelow(const std::string &top, const std::vector<std::string> &names) {
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto name = names.rbegin(); fd >= 0 && name != names.rend(); ++name) {
    const int next = openat(fd, name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// The path of a folder too deep for the kernel to name: the folders above it are climbed until
// one has a path, and the names on the way down are read from each. Checked by opening that way
// down again, so a folder that moved meanwhile is not misnamed.
std::optional<std::string> deepPathOf(int fd, const struct stat &status) {
  std::vector<std::string> names;  // from the folder up
  Descriptor current(dup(fd));
  struct stat here = status;
  for (int level = 0; level < kMostLevels && current.get() >= 0; ++level) {
    Descriptor parent(openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (parent.get() < 0 || fstat(parent.get(), &above) != 0 || sameObject(above, here)) return std::nullopt;
    std::optional<std::string> name = nameIn(parent.get(), here);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
    if (std::optional<std::string> top = linkOf(parent.get())) {
      Descriptor reopened(openBelow(*top, names));
      struct stat check {};
      if (top->front() != '/' || reopened.get() < 0 || fstat(reopened.get(), &check) != 0 || !sameObject(check, status))
        return std::nullopt;
      std::string path = *top == "/" ? "" : *top;
      for (auto step = names.rbegin(); step != names.rend(); ++step) path += "/" + *step;
      return path;
    }
    here = above;
    current = Descriptor(parent.release());
  }
  return std::nullopt;
}

}  // namespace

void writeHandleKey(std::string &key, const FileHandle &handle) {
  key.assign(reinterpret_cast<const char *>(handle.fsid.data()), handle.fsid.size());
  key.append(reinterpret_cast<const char *>(&handle.type), sizeof handle.type);
  key.append(handle.bytes);
}

std::string keyOf(const FileHandle &handle) {
  std::string key;
  writeHandleKey(key, handle);
  return key;
}

FileHandle handleOfKey(const std::string &key) {
  FileHandle handle;
  if (key.size() < handle.fsid.size() + sizeof handle.type) return handle;
  std::memcpy(handle.fsid.data(), key.data(), handle.fsid.size());
  std::memcpy(&handle.type, key.data() + handle.fsid.size(), sizeof handle.type);
  handle.bytes = std::string_view(key).substr(handle.fsid.size() + sizeof handle.type);
  return handle;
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
    if (!path && status.st_nlink != 0) {
      // Too deep for the kernel to name; checked on the way.
      path = deepPathOf(fd.get(), status);
      if (path) {
        place.state = FolderPlace::kFound;
        place.path = std::move(*path);
      }
      return place;
    }
    if (!path) return place;
    if (status.st_nlink == 0) {
      // Removed while something still holds it: the kernel names its last place.
      static const std::string kDeleted = " (deleted)";
      if (path->size() > kDeleted.size() &&
          path->compare(path->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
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
