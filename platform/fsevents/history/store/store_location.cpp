/*
 * Settles from the environment which folder holds the event stores and how large a store may grow,
 * and recognises the files kept there. storeFolderFromEnvironment only picks a path;
 * usableStoreFolder then makes the folder and has folderRefusal check it. Losing the folder is not
 * an error to the caller: it gets nothing back, and tellOnce logs the reason once.
 */
#include "store_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <mutex>
#include <set>

#include "log_line.h"
#include "paths.h"
#include "store_trust.h"

namespace fsevents {
namespace {

// A variable set to the empty string counts as unset, so callers may look at the first character
// without a check.
std::optional<std::string> nonEmpty(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> homeFolder() {
  if (auto home = nonEmpty("HOME")) return home;
  const passwd *user = getpwuid(getuid());
  if (user == nullptr || user->pw_dir == nullptr || *user->pw_dir == '\0') return std::nullopt;
  return std::string(user->pw_dir);
}

}  // namespace

std::optional<std::string> storeFolderFromEnvironment() {
  if (auto chosen = nonEmpty("FSEVENTS_STORE")) {
    // Only this exact word turns the store off; another value is taken as a path.
    if (*chosen == "off") return std::nullopt;
    return chosen;
  }
  // The XDG rules ignore a relative base directory.
  auto state = nonEmpty("XDG_STATE_HOME");
  if (state && state->front() == '/') return *state + "/fsevents";
  if (auto home = homeFolder()) return *home + "/.local/state/fsevents";
  return std::nullopt;
}

bool makePrivateFolder(const std::string &folder) {
  // The search starts at 1 to skip the root. For /a/b/c the loop makes /a and /a/b, and the mkdir
  // after it makes /a/b/c.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string above = folder.substr(0, slash);
    if (mkdir(above.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) return false;
  // A folder that already existed is the user's choice and keeps its permissions.
  if (!S_ISDIR(status.st_mode)) {
    // stat succeeded and set no error, so errno is set here for the message usableStoreFolder
    // builds from it.
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// Every stream and every class-level question looks at the folder again; a refusal is told once
// per process and reason, not each time.
void tellOnce(const std::string &line) {
  // Never destroyed, so a thread still logging while the process exits finds both the mutex and
  // the set alive.
  static std::mutex &mutex = *new std::mutex;
  static std::set<std::string> &told = *new std::set<std::string>;
  std::lock_guard<std::mutex> lock(mutex);
  if (told.insert(line).second) logLine("%s", line.c_str());
}

uint64_t storeBytesFromEnvironment() {
  const std::optional<std::string> text = nonEmpty("FSEVENTS_STORE_MAX_MB");
  if (!text) return kDefaultStoreMegabytes << 20;
  // Nine digits at most keep stoull from throwing and the shift from overflowing: 999999999 is
  // below 2^30, so shifted by 20 it stays below 2^50. Anything else becomes 0 and is refused
  // together with a real 0.
  const bool digits = text->size() <= 9 && text->find_first_not_of("0123456789") == std::string::npos;
  const uint64_t megabytes = digits ? std::stoull(*text) : 0;
  if (megabytes == 0) {
    tellOnce("event store: FSEVENTS_STORE_MAX_MB=" + *text + " is not a whole number of megabytes from 1; " +
             std::to_string(kDefaultStoreMegabytes) + " MB it is");
    return kDefaultStoreMegabytes << 20;
  }
  return megabytes << 20;
}

std::optional<std::string> usableStoreFolder(const std::optional<std::string> &folder) {
  if (!folder) return std::nullopt;
  // folderRefusal takes a symbolic link on the way for something that is not a folder, so it is
  // given the canonical path.
  const std::string path = canonicalPath(*folder);
  if (!makePrivateFolder(path)) {
    tellOnce("event store off: cannot make the folder " + path + " (" + std::strerror(errno) +
             "); history will not outlive this process (set FSEVENTS_STORE to a folder of yours, or to off)");
    return std::nullopt;
  }
  if (std::optional<std::string> refused = folderRefusal(path)) {
    tellOnce("event store off: " + *refused +
             "; history will not outlive this process (make the folder yours "
             "and private, or set FSEVENTS_STORE to another folder, or to off)");
    return std::nullopt;
  }
  return path;
}

bool isStoreFile(const std::string &folder, const std::string &path) {
  // For the folder /s this accepts /s/event-ids but not /sx/event-ids, which has no slash after
  // the prefix. The folder must come without a trailing slash.
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
    return false;
  const std::string name = path.substr(folder.size() + 1);
  if (name.find('/') != std::string::npos) return false;
  // The counter, each store (.sqlite), what SQLite keeps beside it (-wal, -shm, -journal), one
  // being made (.sqlite.new-PID…) and one set aside (.sqlite.damaged…).
  return name == "event-ids" || name.find(".sqlite") != std::string::npos;
}

std::string storeFileFor(const std::string &folder, const std::string &identity) {
  return folder + "/" + identity + ".sqlite";
}

}  // namespace fsevents
