#include "store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "store_location.h"
#include "terminal_text.h"
#include "watch_failure.h"

namespace watch {

namespace fs = std::filesystem;

namespace {

// SQLite's lock bytes in every database file (its file format's "pending byte" page): a process
// that has the database open holds a read lock in the shared range.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

bool isStoreFile(const fs::path &file) { return file.filename().string().find(".sqlite") != std::string::npos; }

std::vector<fs::path> filesIn(const std::string &folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file(error) && !entry.is_symlink(error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::uintmax_t sizeOf(const fs::path &file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

std::string shown(const fs::path &path) { return terminalSafe(path.string()); }

// Takes SQLite's locks on the database so that no process begins to use it, unless one uses it
// already. The descriptor holds the locks until it is closed; -1 when the file is in use.
int lockUnused(const fs::path &database) {
  const int fd = open(database.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw WatchFailure("cannot empty the store: " + shown(database) + ": " + std::strerror(errno));
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kPendingByte;
  lock.l_len = kLockBytes;
  if (fcntl(fd, F_SETLK, &lock) == 0) return fd;
  close(fd);
  return -1;
}

void removeFile(const fs::path &file) {
  if (unlink(file.c_str()) != 0 && errno != ENOENT)
    throw WatchFailure("cannot empty the store: " + shown(file) + ": " + std::strerror(errno));
}

}  // namespace

std::optional<std::string> storeFolder() { return fsevents::storeFolderFromEnvironment(); }

std::string storeSummary() {
  if (std::optional<std::string> folder = storeFolder()) {
    // A folder there but closed to writing keeps nothing of this run: say so where the store is named.
    if (access(folder->c_str(), F_OK) == 0 && faccessat(AT_FDCWD, folder->c_str(), W_OK, AT_EACCESS) != 0)
      return terminalSafe(*folder) + " (cannot be written: " + std::strerror(errno) + "; history is not kept)";
    return terminalSafe(*folder);
  }
  const char *setting = std::getenv("FSEVENTS_STORE");
  if (setting != nullptr && std::string(setting) == "off") return "off (FSEVENTS_STORE=off)";
  return "off (no home folder: set FSEVENTS_STORE to a folder)";
}

int printStoreInfo(std::FILE *out) {
  const std::optional<std::string> folder = storeFolder();
  std::fprintf(out, "store: %s\n", storeSummary().c_str());
  if (!folder) return 0;
  std::uintmax_t total = 0;
  const std::vector<fs::path> files = filesIn(*folder);
  for (const fs::path &file : files) {
    total += sizeOf(file);
    std::fprintf(out, "%12" PRIuMAX " %s\n", sizeOf(file), shown(file.filename()).c_str());
  }
  std::fprintf(out, "%12" PRIuMAX " bytes in %zu files\n", total, files.size());
  return 0;
}

int emptyStore(std::FILE *out) {
  const std::optional<std::string> folder = storeFolder();
  if (!folder) throw WatchFailure("no store to empty: " + storeSummary());
  std::uintmax_t freed = 0;
  for (const fs::path &file : filesIn(*folder)) {
    if (!isStoreFile(file) || file.extension() != ".sqlite") continue;
    const int locked = lockUnused(file);
    if (locked < 0)
      throw WatchFailure("cannot empty the store: " + shown(file) +
                         " is in use by a running watcher (stop it first; its history is kept)");
    for (const char *suffix : {"", "-wal", "-shm"}) {
      const fs::path part = file.string() + suffix;
      freed += sizeOf(part);
      removeFile(part);
    }
    close(locked);
  }
  for (const fs::path &file : filesIn(*folder))
    if (isStoreFile(file)) {
      freed += sizeOf(file);
      removeFile(file);
    }
  std::fprintf(out, "emptied %s: %" PRIuMAX " bytes freed\n", terminalSafe(*folder).c_str(), freed);
  return 0;
}

}  // namespace watch
