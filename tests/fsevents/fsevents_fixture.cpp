/*
 * Builds watchers through the six registered constructors, records what their Callback event
 * delivers, and turns the run loop until a condition holds. A test can start a watcher first and
 * attach an EventLog afterwards, because delivery on the test's own run loop waits until
 * RunLoopUntil turns it. Expected devices and device-relative paths are worked out here from stat
 * and the path itself, so they do not depend on the class under test. TearDown then checks for
 * leftovers once the test body and its local objects are gone.
 */
#include "fsevents_fixture.h"

#include <CoreFoundation/CoreFoundation.h>
#include <standin/cf_live_objects.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/exception.h"
#include "host/ledger.h"
#include "host/runtime.h"
#include "host/values.h"
#include "wait_for.h"

namespace fsevents_test {

const host::ClassInfo &FSEventsTQW() { return host::runtime().requireClass("FSEventsTQW"); }

host::Object Unconstructed() { return FSEventsTQW().newInstance(); }

namespace {

std::string AsGiven(const std::filesystem::path &path) { return path.string(); }

host::Object ByFolderItem(const std::filesystem::path &folder, std::uint64_t since, double latency,
                          std::int64_t flags) {
  return FSEventsTQW().construct(kFolderItemConstructor, host::newFolderItem(folder.string()), since, latency, flags);
}

host::Object ByFolderItems(const std::filesystem::path &folder, std::uint64_t since, double latency,
                           std::int64_t flags) {
  // A one-element array, so that the array form watches the same single folder as the other forms
  // and can share their expectations.
  host::Object items = host::newObjectArray("FolderItem", {host::newFolderItem(folder.string())});
  return FSEventsTQW().construct(kFolderItemsConstructor, items, since, latency, flags);
}

host::Object ByString(const std::filesystem::path &folder, std::uint64_t since, double latency, std::int64_t flags) {
  return FSEventsTQW().construct(kStringConstructor, host::String::fromUtf8(folder.string()), since, latency, flags);
}

host::Object ByStrings(const std::filesystem::path &folder, std::uint64_t since, double latency, std::int64_t flags) {
  return FSEventsTQW().construct(kStringsConstructor, StringArray({folder.string()}), since, latency, flags);
}

host::Object ByDeviceString(const std::filesystem::path &folder, std::uint64_t since, double latency,
                            std::int64_t flags) {
  // The number and the path both come from `folder`: the path only has meaning relative to the
  // root of that device.
  return FSEventsTQW().construct(kDeviceStringConstructor, DeviceOf(folder),
                                 host::String::fromUtf8(DeviceRelative(folder)), since, latency, flags);
}

host::Object ByDeviceStrings(const std::filesystem::path &folder, std::uint64_t since, double latency,
                             std::int64_t flags) {
  return FSEventsTQW().construct(kDeviceStringsConstructor, DeviceOf(folder), StringArray({DeviceRelative(folder)}),
                                 since, latency, flags);
}

}  // namespace

const std::vector<ConstructorForm> &ConstructorForms() {
  // Built on the first call and not deleted, so the returned reference stays valid until the
  // process ends. The third column turns a folder path into the form its events carry: unchanged
  // for the first four rows, relative to the device root for the two device rows.
  static const auto *forms = new std::vector<ConstructorForm>{
      {"FolderItem", ByFolderItem, AsGiven, true},
      {"FolderItems", ByFolderItems, AsGiven, true},
      {"String", ByString, AsGiven, true},
      {"Strings", ByStrings, AsGiven, false},
      {"DeviceString", ByDeviceString, DeviceRelative, false},
      {"DeviceStrings", ByDeviceStrings, DeviceRelative, false},
  };
  return *forms;
}

host::Object StartedWatcher(const std::filesystem::path &folder, std::int64_t flags, std::uint64_t sinceWhen) {
  host::Object watcher = ByString(folder, sinceWhen, kLatency, flags);
  // A failed start is recorded without ending the test, and the watcher is returned either way.
  EXPECT_TRUE(watcher.call<bool>("Start as boolean"));
  return watcher;
}

EventLog::EventLog(const host::Object &watcher, std::function<void(const DeliveredEvent &)> then)
    : then_(std::move(then)) {
  // The handler captures this log's address, so a copy of the log would receive nothing: events
  // keep going to the object constructed here.
  watcher.setEventHandler("Callback", [this](std::int64_t index, std::int64_t count, host::String path,
                                             std::int64_t flags, std::uint64_t eventID) {
    events_.push_back({index, count, path.isNil() ? std::nullopt : path.utf8(), flags, eventID});
    // `then_` receives a reference into events_, which the next push_back can invalidate; a
    // callback that turns the run loop again must copy what it needs first.
    if (then_) then_(events_.back());
  });
}

bool EventLog::contains(const std::string &path) const { return !at(path).empty(); }

std::vector<DeliveredEvent> EventLog::at(const std::string &path) const {
  std::vector<DeliveredEvent> matching;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(matching),
               [&](const DeliveredEvent &event) { return event.path == path; });
  return matching;
}

// Flags may be spread over several events: 0x10100 and 0x11000 at one path give 0x11100. A path
// without events gives 0.
std::int64_t EventLog::flagsAt(const std::string &path) const {
  std::int64_t flags = 0;
  for (const DeliveredEvent &event : at(path)) flags |= event.flags;
  return flags;
}

// The requested bits must be together in one event: 0x10100 is not met by one event with 0x100 and
// another with 0x10000. Asking for 0 matches as soon as the log holds an event.
bool EventLog::hasEventWith(std::int64_t flags) const {
  return std::any_of(events_.begin(), events_.end(),
                     [&](const DeliveredEvent &event) { return (event.flags & flags) == flags; });
}

bool RunLoopUntil(const std::function<bool()> &done) {
  // A turn ends after one source is handled or after 0.02 seconds, so `done` is asked again soon
  // after a delivery.
  return testing_support::waitFor(done, [] { CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, true); });
}

std::int64_t DeviceOf(const std::filesystem::path &path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return 0;
  // Only the low 32 bits are kept, as a signed number. The failure value 0 above means the path
  // could not be read.
  return static_cast<std::int32_t>(status.st_dev);
}

// With a device mounted at /a/b, the path /a/b/c climbs to /a/b and stops there because /a is on
// another device, which gives "c". The mount point itself gives ".". The climb also ends at "/",
// which has no relative part left.
std::string DeviceRelative(const std::filesystem::path &path) {
  // The mount point is the highest folder above `path` still on its device.
  std::filesystem::path root = path;
  while (root.has_relative_path() && DeviceOf(root.parent_path()) == DeviceOf(path)) root = root.parent_path();
  return path.lexically_relative(root).string();
}

host::Object StringArray(const std::vector<std::string> &paths) {
  std::vector<host::String> strings;
  for (const std::string &path : paths) strings.push_back(host::String::fromUtf8(path));
  return host::newStringArray(strings);
}

std::vector<std::optional<std::string>> Strings(const host::Object &stringArray) {
  std::vector<std::optional<std::string>> result;
  for (const host::String &string : host::arrayStrings(stringArray))
    result.push_back(string.isNil() ? std::nullopt : string.utf8());
  return result;
}

void FSEventsTQWTest::TearDown() {
  EXPECT_EQ(host::ledger().problems(), "");
  // Faults already reported above are dropped so that they do not fail the next test too.
  host::ledger().clearFaults();
  // Taking the exceptions also empties the pending list, so a leftover one fails this test and not
  // a later one.
  EXPECT_TRUE(host::takePendingExceptions().empty());
  EXPECT_EQ(CFStandInLiveObjectCount(), 0);
}

}  // namespace fsevents_test
