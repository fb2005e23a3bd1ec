#include "watch_stream.h"

#include <CoreFoundation/CFRunLoop.h>

#include <cstdint>
#include <string>
#include <vector>

#include "class_constants.h"
#include "create_flags.h"
#include "host/values.h"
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

host::Object stringArray(const std::vector<std::string> &paths) {
  std::vector<host::String> strings;
  for (const std::string &path : paths) strings.push_back(host::String::fromUtf8(path));
  return host::newStringArray(strings);
}

host::Object construct(const host::ClassInfo &watcherClass, const WatchOptions &options) {
  const std::vector<std::string> paths = watchPaths(options);
  const std::uint64_t since =
      options.since ? *options.since : watcherClass.callShared<std::uint64_t>("kFSEventStreamEventIdSinceNow as UInt64");
  const std::int64_t flags =
      createFlags(options, [&](std::string_view name) { return constantValue(watcherClass, name); });
  const double latency = options.latency;
  if (options.device) {
    const std::int64_t device = *options.device;
    if (paths.size() == 1)
      return watcherClass.construct(kByDevicePath, device, host::String::fromUtf8(paths[0]), since, latency, flags);
    return watcherClass.construct(kByDevicePaths, device, stringArray(paths), since, latency, flags);
  }
  if (paths.size() == 1) return watcherClass.construct(kByPath, host::String::fromUtf8(paths[0]), since, latency, flags);
  return watcherClass.construct(kByPaths, stringArray(paths), since, latency, flags);
}

// The path's bytes as UTF-8 where they can be had; the printing makes any byte safe, so text
// that is already UTF-8 (valid or not) is taken as it is, without a conversion.
std::optional<std::string> pathText(const host::String &path) {
  if (path.isNil()) return std::nullopt;
  if (path.encoding() == host::encoding::kUTF8) return path.bytes();
  std::optional<std::string> text = path.utf8();
  return text ? text : path.bytes();
}

void printTo(EventPrinter &printer, const host::Object &stream) {
  stream.setEventHandler("Callback", [&printer](std::int64_t index, std::int64_t count, host::String path,
                                                std::int64_t flags, std::uint64_t eventID) {
    printer.print({index, count, pathText(path), flags, eventID});
    if (printer.limitReached()) CFRunLoopStop(CFRunLoopGetCurrent());
  });
}

void exclude(const host::Object &stream, const WatchOptions &options) {
  if (options.exclusions.empty()) return;
  if (!stream.call<bool>("SetExclusionPaths(paths() as String) as boolean", stringArray(exclusionPaths(options))))
    throw WatchFailure("the service did not accept the exclusion paths (at most 8 are allowed)");
}

}  // namespace

host::Object startStream(const host::ClassInfo &watcherClass, const WatchOptions &options, EventPrinter &printer) {
  host::Object stream = construct(watcherClass, options);
  printTo(printer, stream);
  exclude(stream, options);
  if (!stream.call<bool>("Start as boolean"))
    throw WatchFailure(
        "the stream did not start: the service refused it (more than 4096 paths, no inotify instance left, "
        "the inotify watch limit fs.inotify.max_user_watches reached, or no mounted file system has that device)");
  return stream;
}

}  // namespace watch
