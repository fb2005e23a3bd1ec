/*
 * Answers one question per run by calling shared methods of the watcher class and printing each
 * result on its own line. The UUID and last-id questions work on device numbers alone, so paths
 * are turned into devices first and --device can take their place. Answers are printed as they
 * come: when a later device throws, the lines before it have already gone to `out`.
 */
#include "class_queries.h"

#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "host/values.h"
#include "uuid_text.h"
#include "watch_failure.h"
#include "watch_paths.h"

namespace watch {

namespace {

std::int64_t deviceOf(const host::ClassInfo &watcherClass, const std::string &path) {
  return watcherClass.callShared<std::int64_t>("GetDeviceID(volume as folderitem) as integer",
                                               host::newFolderItem(path));
}

// The devices a question is about: --device N, else the device of each PATH (the current folder
// when none is given).
std::vector<std::int64_t> devicesAskedFor(const host::ClassInfo &watcherClass, const WatchOptions &options) {
  // --device wins: the paths are then not looked at, so a missing one raises nothing here.
  if (options.device) return {*options.device};
  // One entry per path, duplicates kept: two paths on one device give two equal answers.
  std::vector<std::int64_t> devices;
  for (const std::string &path : existingPaths(options)) devices.push_back(deviceOf(watcherClass, path));
  return devices;
}

std::string uuidOf(const host::ClassInfo &watcherClass, std::int64_t device) {
  const host::Object block =
      watcherClass.callShared<host::Object>("UUIDForDevice(DeviceID as integer) as memoryblock", device);
  // A nil block means the device has no store, and must be caught before its bytes are read.
  if (block.isNil()) throw WatchFailure("device " + std::to_string(device) + " has no event store");
  return uuidText(host::memoryBlockBytes(block));
}

// Seconds from 2001-01-01 00:00 UTC, the class's absolute time: through a host Date for a local
// time, as a program would; from the fields themselves when the text gave its offset from UTC.
double absoluteTimeOf(const host::ClassInfo &watcherClass, const LocalDateTime &time) {
  // The Date below is given only the six fields, so a time with its own offset has to be handled
  // before it.
  if (time.utcOffset) return absoluteTimeOfUtc(time);
  const host::Object date = host::newDate({time.year, time.month, time.day, time.hour, time.minute, time.second});
  return watcherClass.callShared<double>("GetAbsoluteTime(theDate as date) as double", date);
}

std::uint64_t lastIdBefore(const host::ClassInfo &watcherClass, std::int64_t device, const LocalDateTime &time) {
  const double absolute = absoluteTimeOf(watcherClass, time);
  return watcherClass.callShared<std::uint64_t>(
      "GetLastEventIdForDeviceBeforeTime(DeviceID as integer, theTime as double) as UInt64", device, absolute);
}

}  // namespace

int answerQuery(const host::ClassInfo &watcherClass, const WatchOptions &options, std::FILE *out) {
  switch (options.query) {
    case Query::CurrentEventId:
      std::fprintf(out, "%" PRIu64 "\n", watcherClass.callShared<std::uint64_t>("GetCurrentEventId as UInt64"));
      break;
    case Query::DeviceId:
      for (const std::string &path : existingPaths(options))
        std::fprintf(out, "%" PRId64 "\n", deviceOf(watcherClass, path));
      break;
    case Query::Uuid:
      for (std::int64_t device : devicesAskedFor(watcherClass, options))
        std::fprintf(out, "%s\n", uuidOf(watcherClass, device).c_str());
      break;
    case Query::LastEventIdBefore:
      for (std::int64_t device : devicesAskedFor(watcherClass, options))
        std::fprintf(out, "%" PRIu64 "\n", lastIdBefore(watcherClass, device, options.queryTime));
      break;
    // These are not questions for the class: nothing is printed and the status is still 0.
    case Query::None:
    case Query::StoreInfo:
    case Query::StoreEmpty:
      break;
  }
  return 0;
}

}  // namespace watch
