#include "watch_stream.h"

#include <CoreFoundation/CFRunLoop.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "class_constants.h"
#include "create_flags.h"
#include "host/values.h"
#include "name_escapes.h"
#include "path_filter.h"
#include "watch_failure.h"
#include "watch_paths.h"

namespace watch {

namespace {

constexpr const char *kByPath = "Constructor(path as string, sinceWhen as UInt64, latency as double, flags as integer)";
constexpr const char *kByPaths =
    "Constructor(paths() as string, sinceWhen as UInt64, latency as double, flags as integer)";
constexpr const char *kByDevicePath =
    "Constructor(DeviceToWatch as integer, path as string, sinceWhen as UInt64, latency as double, flags as integer)";
constexpr const char *kByDevicePaths =
    "Constructor(DeviceToWatch as integer, paths() as string, sinceWhen as UInt64, latency as double, flags as "
    "integer)";

// A path's bytes as the string the class takes for them (a name that is not UTF-8 included).
host::String pathString(const std::string &path) { return host::String::fromUtf8(textOfName(path)); }

host::Object stringArray(const std::vector<std::string> &paths) {
  std::vector<host::String> strings;
  for (const std::string &path : paths) strings.push_back(pathString(path));
  return host::newStringArray(strings);
}

host::Object construct(const host::ClassInfo &watcherClass, const WatchOptions &options,
                       const std::vector<std::string> &paths) {
  const std::uint64_t since = options.since
                                  ? *options.since
                                  : watcherClass.callShared<std::uint64_t>("kFSEventStreamEventIdSinceNow as UInt64");
  const std::int64_t flags =
      createFlags(options, [&](std::string_view name) { return constantValue(watcherClass, name); });
  const double latency = options.latency;
  if (options.device) {
    const std::int64_t device = *options.device;
    if (paths.size() == 1)
      return watcherClass.construct(kByDevicePath, device, pathString(paths[0]), since, latency, flags);
    return watcherClass.construct(kByDevicePaths, device, stringArray(paths), since, latency, flags);
  }
  if (paths.size() == 1) return watcherClass.construct(kByPath, pathString(paths[0]), since, latency, flags);
  return watcherClass.construct(kByPaths, stringArray(paths), since, latency, flags);
}

// The name's bytes that the path's text stands for. Text that is UTF-8 already is taken as it
// is, without a conversion; the printing makes any byte safe.
std::optional<std::string> pathBytes(const host::String &path) {
  if (path.isNil()) return std::nullopt;
  if (path.encoding() == host::encoding::kUTF8) return bytesOfName(path.bytes());
  std::optional<std::string> text = path.utf8();
  return bytesOfName(text ? *text : path.bytes());
}

// Folder records end in '/'; the service names a root that changed as it was given. A root that
// is a file is no folder, and is printed as it is named.
struct FolderSlash {
  bool folderLevel;
  std::int64_t rootChanged;
  std::vector<std::string> fileRoots;

  void addTo(std::optional<std::string> &path, std::int64_t flags) const {
    if (!folderLevel || !path || path->empty()) return;
    for (const std::string &root : fileRoots)
      if (*path == root + "/" || *path == root) {
        *path = root;
        return;
      }
    if ((flags & rootChanged) && path->back() != '/') *path += '/';
  }
};

std::vector<std::string> fileRootsAmong(const std::vector<std::string> &paths, const WatchOptions &options) {
  std::vector<std::string> files;
  struct stat status {};
  for (const std::string &path : paths)
    if (!options.device && stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) files.push_back(path);
  return files;
}

void printTo(EventPrinter &printer, const host::Object &stream, FolderSlash slash,
             std::shared_ptr<const PathFilter> filter) {
  stream.setEventHandler(
      "Callback", [&printer, slash, filter](std::int64_t index, std::int64_t count, host::String path,
                                            std::int64_t flags, std::uint64_t eventID) {
        std::optional<std::string> bytes = pathBytes(path);
        if (bytes && filter->excludes(*bytes)) {
          // The batch's last record leaves with it, so a batch that ends on a left-out one still goes.
          if (index + 1 >= count) printer.flush();
          return;
        }
        slash.addTo(bytes, flags);
        printer.print({index, count, std::move(bytes), flags, eventID, std::chrono::system_clock::now()});
        if (printer.ended()) CFRunLoopStop(CFRunLoopGetCurrent());
      });
}

void exclude(const host::Object &stream, const WatchOptions &options) {
  if (options.exclusions.empty()) return;
  if (!stream.call<bool>("SetExclusionPaths(paths() as String) as boolean", stringArray(exclusionPaths(options))))
    throw WatchFailure("the service did not accept the exclusion paths (at most 8 are allowed)");
}

}  // namespace

host::Object startStream(const host::ClassInfo &watcherClass, const WatchOptions &options, EventPrinter &printer) {
  const std::vector<std::string> paths = watchPaths(options);
  host::Object stream = construct(watcherClass, options, paths);
  printTo(printer, stream,
          {!options.fileEvents, constantValue(watcherClass, "kFSEventStreamEventFlagRootChanged"),
           fileRootsAmong(paths, options)},
          std::make_shared<const PathFilter>(paths, options.excludedNames, options.excludedMatches));
  exclude(stream, options);
  // The paths and the device were checked before, so what is left is the kernel's refusal, which
  // the service has named on standard error.
  if (!stream.call<bool>("Start as boolean"))
    throw WatchFailure(
        "the stream did not start: the service could not watch the folders (no inotify instance left, the "
        "inotify watch limit reached, or fanotify asked for where it cannot be had; the service's message above "
        "says which)");
  return stream;
}

}  // namespace watch
