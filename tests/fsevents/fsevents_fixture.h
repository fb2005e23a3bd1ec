// What every test of the FSEventsTQW class needs: the class as the host registered it, a program's
// Callback handler that records what arrives, the run loop turned until something holds, and the
// check that a test leaves no host reference and no CoreFoundation object behind.
#ifndef FSEVENTS_TESTS_FSEVENTS_FIXTURE_H
#define FSEVENTS_TESTS_FSEVENTS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/class_info.h"
#include "host/object.h"
#include "host/string.h"

namespace fsevents_test {

inline constexpr std::uint64_t kSinceNow = ~std::uint64_t{0};
// Create flags.
inline constexpr std::int64_t kNoFlags = 0;
inline constexpr std::int64_t kWatchRoot = 0x04;
inline constexpr std::int64_t kFileEvents = 0x10;
inline constexpr std::int64_t kUseExtendedData = 0x40;
// Event flags.
inline constexpr std::int64_t kHistoryDone = 0x10;
inline constexpr std::int64_t kRootChanged = 0x20;
inline constexpr std::int64_t kItemCreated = 0x100;
inline constexpr std::int64_t kItemRemoved = 0x200;
inline constexpr std::int64_t kItemRenamed = 0x800;
inline constexpr std::int64_t kItemModified = 0x1000;
inline constexpr std::int64_t kItemIsFile = 0x10000;
// Short enough for quick tests, long enough that changes made together arrive as one batch.
inline constexpr double kLatency = 0.2;

const host::ClassInfo &FSEventsTQW();

// The declarations of the six constructors, as programs call them.
inline constexpr const char *kFolderItemConstructor =
    "Constructor(path as folderitem, sinceWhen as UInt64, latency as double, flags as integer)";
inline constexpr const char *kFolderItemsConstructor =
    "Constructor(paths() as folderitem, sinceWhen as UInt64, latency as double, flags as integer)";
inline constexpr const char *kStringConstructor =
    "Constructor(path as string, sinceWhen as UInt64, latency as double, flags as integer)";
inline constexpr const char *kStringsConstructor =
    "Constructor(paths() as string, sinceWhen as UInt64, latency as double, flags as integer)";
inline constexpr const char *kDeviceStringConstructor =
    "Constructor(DeviceToWatch as integer, path as string, sinceWhen as UInt64, latency as double, flags as "
    "integer)";
inline constexpr const char *kDeviceStringsConstructor =
    "Constructor(DeviceToWatch as integer, paths() as string, sinceWhen as UInt64, latency as double, flags as "
    "integer)";

// A new FSEventsTQW object on which no constructor ran.
host::Object Unconstructed();

// Calls the function behind an instance method directly, outside any host call, so that the
// failure value a raising method returns can be seen; what it raised stays pending.
template <class R, class... A>
R CallDirectly(const host::Object &instance, const char *declaration, A... arguments) {
  auto function = reinterpret_cast<R (*)(host::ObjectHandle, A...)>(FSEventsTQW().method(declaration).function);
  return function(instance.handle(), arguments...);
}

// One of the six ways of constructing a watcher of one folder, how its streams report paths, and
// whether they deliver on the main run loop rather than on the constructing thread's.
struct ConstructorForm {
  const char *name;
  host::Object (*watch)(const std::filesystem::path &folder, std::uint64_t sinceWhen, double latency,
                        std::int64_t flags);
  std::string (*reported)(const std::filesystem::path &path);
  bool deliversOnMainRunLoop;
};
const std::vector<ConstructorForm> &ConstructorForms();
inline void PrintTo(const ConstructorForm &form, std::ostream *out) { *out << form.name; }

// A started item-level watcher of `folder` through the single-string constructor.
host::Object StartedWatcher(const std::filesystem::path &folder, std::int64_t flags = kFileEvents,
                            std::uint64_t sinceWhen = kSinceNow);

struct DeliveredEvent {
  std::int64_t index;
  std::int64_t count;
  std::optional<std::string> path;  // nothing for a nil path
  std::int64_t flags;
  std::uint64_t eventID;
};

// Installs a Callback handler on the watcher that keeps every event; `then` runs after each one is
// kept, inside the handler. The log must outlive the watcher's handler.
class EventLog {
 public:
  explicit EventLog(const host::Object &watcher, std::function<void(const DeliveredEvent &)> then = {});

  const std::vector<DeliveredEvent> &events() const { return events_; }
  bool contains(const std::string &path) const;
  // The events whose path is `path`.
  std::vector<DeliveredEvent> at(const std::string &path) const;
  // The flags of every event at `path`, together.
  std::int64_t flagsAt(const std::string &path) const;
  bool hasEventWith(std::int64_t flags) const;

 private:
  std::vector<DeliveredEvent> events_;
  std::function<void(const DeliveredEvent &)> then_;
};

// Runs this thread's run loop in short turns until `done` holds or the generous bound passes.
bool RunLoopUntil(const std::function<bool()> &done);

// The device of `path`, as GetDeviceID gives it, and `path` relative to that device's root.
std::int64_t DeviceOf(const std::filesystem::path &path);
std::string DeviceRelative(const std::filesystem::path &path);

host::Object StringArray(const std::vector<std::string> &paths);
// The watcher's paths as they came back, nil elements as nothing.
std::vector<std::optional<std::string>> Strings(const host::Object &stringArray);

// Every test ends with nothing of the host's alive, no fault in the ledger, no exception left
// pending and no CoreFoundation object alive.
class FSEventsTQWTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

}  // namespace fsevents_test

#endif
