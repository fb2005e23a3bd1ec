/*
 * Works out which paths go to the service and checks them first, so that the user gets a clear
 * message instead of a stream that sees nothing. Without --device, watched and excluded paths are
 * made absolute with symbolic links resolved, which lets the two be compared. With --device they
 * stay as given, relative to the device's root. A path that cannot be watched throws WatchFailure,
 * an unfit --exclude throws UsageError.
 */
#include "watch_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "device_mounts.h"
#include "terminal_text.h"
#include "watch_failure.h"

namespace watch {

namespace fs = std::filesystem;

namespace {

std::string existingCanonical(const std::string &path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error) throw WatchFailure("cannot watch '" + terminalSafe(path) + "': " + error.message());
  return canonical.string();
}

// What keeps the service from watching the folder (listing it and going into it) or the file, if
// anything: this user may not read it. The service would start and see nothing there.
std::optional<std::string> unreadable(const std::string &path) {
  struct stat status;
  // A failed stat goes on to opendir below, whose errno then tells the cause.
  if (stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    // Never opened for reading: opening a device can have effects of its own.
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    close(fd);
    // AT_EACCESS asks for the effective user, whose rights later opens would use; plain access
    // checks the real one.
    if (faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
  }
  DIR *listing = opendir(path.c_str());
  if (listing == nullptr) return std::string(std::strerror(errno));
  closedir(listing);
  return std::nullopt;
}

void checkCount(std::size_t count) {
  if (count > kMostWatchedPaths)
    throw WatchFailure("one stream watches at most " + std::to_string(kMostWatchedPaths) + " paths, not " +
                       std::to_string(count));
}

void checkReadable(const std::string &folder, const std::string &named) {
  if (std::optional<std::string> cause = unreadable(folder))
    throw WatchFailure("cannot watch '" + terminalSafe(named) + "': " + *cause);
}

std::vector<std::string> devicePaths(const WatchOptions &options) {
  const std::int64_t device = *options.device;
  const std::optional<std::string> mount = mountPointOf(device);
  if (!mount)
    throw WatchFailure("no mounted file system has device " + std::to_string(device) +
                       " (--device-id PATH tells the device of a folder)");
  // No PATH means the device's root, written as an empty path.
  std::vector<std::string> paths = options.paths.empty() ? std::vector<std::string>{""} : options.paths;
  for (const std::string &path : paths) {
    // The joined path serves the check alone. With the device mounted at /mnt/usb, "a/b" is tested
    // as /mnt/usb/a/b but returned as "a/b".
    const std::string folder = path.empty() ? *mount : *mount + "/" + path;
    if (std::optional<std::string> cause = unreadable(folder))
      throw WatchFailure("cannot watch '" + terminalSafe(path) + "' on device " + std::to_string(device) +
                         " (mounted at " + terminalSafe(*mount) + "): " + *cause);
  }
  return paths;
}

// Why an --exclude cannot be the folder the user meant, if it cannot.
std::optional<std::string> unfitExclusion(const std::string &path, bool onDevice) {
  // Tested before the file system is asked, so a folder whose name really starts with '~' has to
  // be written "./~name".
  if (!path.empty() && path[0] == '~')
    return "'~' is not expanded here: write the folder's path (or the word unquoted, for the shell to expand)";
  // The path counts from the device's root, while stat would look for it from the current folder.
  if (onDevice) return std::nullopt;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // Reached just when nothing has that name, so an existing folder called "a[1]" is accepted.
    if (path.find_first_of("*?[") != std::string::npos)
      return "a pattern, not a folder: --exclude-name '" + terminalSafe(path) + "' leaves out the names it matches";
    return std::string(std::strerror(errno)) + " (--exclude takes a folder that exists)";
  }
  if (!S_ISDIR(status.st_mode))
    return "not a folder: --exclude-name with its name leaves out a file (--exclude takes folders)";
  return std::nullopt;
}

}  // namespace

void checkExclusions(const WatchOptions &options) {
  for (const std::string &path : options.exclusions)
    if (std::optional<std::string> why = unfitExclusion(path, options.device.has_value()))
      throw UsageError("--exclude '" + terminalSafe(path) + "': " + *why);
}

std::vector<std::string> existingPaths(const WatchOptions &options) {
  if (options.paths.empty()) return {existingCanonical(".")};
  std::vector<std::string> paths;
  for (const std::string &path : options.paths) paths.push_back(existingCanonical(path));
  return paths;
}

std::vector<std::string> watchPaths(const WatchOptions &options) {
  // Done before any path is looked up, so a list that is too long fails at once.
  checkCount(options.paths.size());
  if (options.device) return devicePaths(options);
  const std::vector<std::string> paths = existingPaths(options);
  // existingPaths keeps order and number, so index i finds the name the user typed for the
  // message. With no PATH the one entry came from ".".
  for (std::size_t i = 0; i < paths.size(); ++i)
    checkReadable(paths[i], options.paths.empty() ? "." : options.paths[i]);
  return paths;
}

std::vector<std::string> exclusionPaths(const WatchOptions &options) {
  if (options.device) return options.exclusions;
  std::vector<std::string> paths;
  for (const std::string &path : options.exclusions) {
    std::error_code error;
    // weakly_canonical resolves the part that exists and keeps the rest, where canonical would
    // fail. If even that gives an error, the absolute path is used unresolved.
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
    paths.push_back(error ? fs::absolute(path).string() : resolved.string());
  }
  return paths;
}

}  // namespace watch
