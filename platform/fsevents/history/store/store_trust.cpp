/*
 * Decides whether the store's folder and files are private to the effective user, tightening
 * permissions where that is enough. folderRefusal walks the path from the root and returns the
 * reason as text, while the file checks throw StoreRefused. Files are opened first and then
 * examined through the descriptor, so the checks apply to the very file that was opened.
 */
#include "store_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log_line.h"

namespace fsevents {
namespace {

std::string ownerText(uid_t uid) { return "uid " + std::to_string(uid); }

// Why a folder on the way to the store lets another user in; nothing when it does not.
std::optional<std::string> aboveRefusal(const std::string &path, const struct stat &status) {
  const uid_t me = geteuid();
  if (status.st_uid != me && status.st_uid != 0)
    return path + " belongs to " + ownerText(status.st_uid) + ", not to you (" + ownerText(me) + ")";
  const bool othersWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // With the sticky bit, others may add entries but not rename or remove ours: a root-owned folder
  // of mode 1777 passes, one of mode 0777 does not.
  if (othersWrite && (status.st_mode & S_ISVTX) == 0) return path + " may be written by other users";
  return std::nullopt;
}

// Uses lstat, so a symbolic link is refused as not a folder. On success the caller goes on with
// the status filled in here.
std::optional<std::string> statRefusal(const std::string &path, struct stat &status) {
  if (lstat(path.c_str(), &status) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return path + " is not a folder";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> folderRefusal(const std::string &folder) {
  struct stat status {};
  // For /home/me/s this checks /, /home and /home/me; the folder itself follows under stricter
  // rules. The path must be absolute.
  for (size_t slash = 0; slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string above = slash == 0 ? "/" : folder.substr(0, slash);
    if (auto refused = statRefusal(above, status)) return refused;
    if (auto refused = aboveRefusal(above, status)) return refused;
  }
  if (auto refused = statRefusal(folder, status)) return refused;
  if (status.st_uid != geteuid())
    return folder + " belongs to " + ownerText(status.st_uid) + ", not to you (" + ownerText(geteuid()) + ")";
  // Write access for others is refused rather than repaired, since they may already have put files
  // there. Read access alone is taken away below: 0755 & 07700 gives 0700.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return folder + " may be written by other users";
  if ((status.st_mode & 077) != 0) {
    if (chmod(folder.c_str(), status.st_mode & 07700) != 0)
      return folder + " cannot be made private: " + std::strerror(errno);
    logLine("event store: %s was open to other users; it is private now (mode 0700)", folder.c_str());
  }
  return std::nullopt;
}

namespace {

void checkOpened(const std::string &file, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) throw StoreRefused(file + ": " + std::strerror(errno));
  if (!S_ISREG(status.st_mode)) throw StoreRefused(file + " is not a regular file");
  if (status.st_uid != geteuid())
    throw StoreRefused(file + " belongs to " + ownerText(status.st_uid) + ", not to you (" + ownerText(geteuid()) +
                       "); move it away");
  if ((status.st_mode & 077) != 0 && fchmod(fd, status.st_mode & 0700) != 0)
    throw StoreRefused(file + " is open to other users and cannot be made private: " + std::strerror(errno));
}

}  // namespace

int openPrivateFile(const std::string &file, int flags) {
  // O_NONBLOCK keeps the open from hanging on a named pipe, which checkOpened then refuses as not
  // a regular file.
  const int fd = open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    // The one failure that does not throw: a file that is missing and was not to be created gives
    // -1. Otherwise the caller owns the descriptor.
    if (errno == ENOENT && (flags & O_CREAT) == 0) return -1;
    if (errno == ELOOP) throw StoreRefused(file + " is a symbolic link; move it away");
    throw StoreRefused(file + ": " + std::strerror(errno));
  }
  try {
    checkOpened(file, fd);
  } catch (...) {
    close(fd);
    throw;
  }
  return fd;
}

void checkPrivateFile(const std::string &file) {
  // Creates the main file, empty and with mode 0600 at most, when it is missing. The files beside
  // it are checked only if they exist.
  close(openPrivateFile(file, O_RDONLY | O_CREAT));
  for (const char *beside : {"-wal", "-shm", "-journal"}) {
    const int fd = openPrivateFile(file + beside, O_RDONLY);
    if (fd >= 0) close(fd);
  }
}

}  // namespace fsevents
