// The command line of fsevents-watch, read into what the watch or a query needs.
#ifndef FSEVENTS_WATCH_WATCH_OPTIONS_H
#define FSEVENTS_WATCH_WATCH_OPTIONS_H

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "local_time_text.h"
#include "record_format.h"

namespace watch {

// A question to the service, answered instead of watching.
enum class Query { None, CurrentEventId, DeviceId, Uuid, LastEventIdBefore, StoreInfo, StoreEmpty };

struct WatchOptions {
  std::vector<std::string> paths;      // as given; none means the current folder (the device's root)
  std::optional<std::uint64_t> since;  // nothing: from now on
  double latency = 0.1;
  bool fileEvents = true;  // --folder-events: false
  bool noDefer = false;
  bool watchRoot = false;
  bool ignoreSelf = false;
  bool markSelf = false;
  bool extendedData = false;
  std::optional<std::int64_t> device;
  std::vector<std::string> exclusions;
  std::vector<std::string> excludedNames;    // globs, matched by the tool
  std::vector<std::string> excludedMatches;  // extended regular expressions, matched by the tool
  std::optional<std::uint64_t> count;
  std::optional<double> timeout;  // nothing: no timeout (also for --timeout 0)
  bool describe = false;
  bool json = false;
  bool nulTerminated = false;
  std::optional<RecordFormat> format;
  std::optional<std::string> plugin;
  bool noStore = false;                // record nothing of this run in the event store
  std::optional<std::string> backend;  // the service's kernel back end; nothing: its default (auto)
  Query query = Query::None;
  LocalDateTime queryTime;  // for LastEventIdBefore
  bool help = false;
};

// The highest event id the store can hold: it keeps ids as SQLite integers.
constexpr std::uint64_t kHighestStoredId = INT64_MAX;

// The longest latency or timeout taken: a year, far below what the service's clocks can hold.
constexpr double kMostSeconds = 365 * 24 * 60 * 60;

// A command line that cannot be run; the message says what is wrong with it.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Throws UsageError.
WatchOptions parseWatchOptions(const std::vector<std::string> &arguments);

// Throws UsageError for a value of FSEVENTS_BACKEND that names no back end (empty is the default).
void checkBackendSetting(const char *setting);

}  // namespace watch

#endif
