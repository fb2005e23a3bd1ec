// The class-level methods: questions to the events service asked without a stream, and the two
// conversions programs need for them.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fsevents_fixture.h"
#include "host/runtime.h"
#include "host/values.h"
#include "temp_dir.h"

namespace fsevents_test {
namespace {

using SharedMethods = FSEventsTQWTest;

constexpr const char *kGetDeviceID = "GetDeviceID(volume as folderitem) as integer";
constexpr const char *kUUIDForDevice = "UUIDForDevice(DeviceID as integer) as memoryblock";
constexpr const char *kCurrentEventId = "GetCurrentEventId as UInt64";
constexpr const char *kLastEventIdBefore =
    "GetLastEventIdForDeviceBeforeTime(DeviceID as integer, theTime as double) as UInt64";
constexpr const char *kPurge = "PurgeEventsForDeviceUpToEventId(DeviceID as integer, EventID as UInt64) as boolean";

// A device number no mounted file system has.
constexpr std::int64_t kUnknownDevice = 0x7FFFFFF0;

std::uint64_t CurrentEventId() { return FSEventsTQW().callShared<std::uint64_t>(kCurrentEventId); }

// A nil block becomes an empty vector, so two answers can be compared with == and a missing UUID
// shows up as size 0.
std::vector<std::uint8_t> UUIDOf(std::int64_t device) {
  host::Object block = FSEventsTQW().callShared<host::Object>(kUUIDForDevice, device);
  return block.isNil() ? std::vector<std::uint8_t>{} : host::memoryBlockBytes(block);
}

// One event recorded by the service on the temporary folder's device; its id.
std::uint64_t RecordAnEvent(const testing_support::TempDir &folder) {
  // The watcher starts from "since now", so it has to be running before the file is written.
  host::Object watcher = StartedWatcher(folder.path());
  EventLog log(watcher);
  folder.write("event");
  EXPECT_TRUE(RunLoopUntil([&] { return !log.events().empty(); }));
  // The newest id is taken because one write can deliver several events. If none came in time, the
  // expectation above has already failed and 0 is returned.
  return log.events().empty() ? 0 : log.events().back().eventID;
}

TEST_F(SharedMethods, ConstantAnswers) {
  EXPECT_TRUE(FSEventsTQW().callShared<bool>("Available as boolean"));
  // This is 2 to the power 64 minus 1, all 64 bits set, the same value as kSinceNow. It would show
  // a result that was narrowed or treated as signed on the way.
  EXPECT_EQ(FSEventsTQW().callShared<std::uint64_t>("kFSEventStreamEventIdSinceNow as UInt64"), 18446744073709551615u);
}

TEST_F(SharedMethods, GetDeviceIDIsTheDeviceOfTheFileSystemHoldingTheItem) {
  testing_support::TempDir folder;
  folder.write("file");
  // The link itself lies on the temporary folder's device while its target lies on the proc file
  // system, so following the link and not following it give different numbers.
  std::filesystem::create_directory_symlink("/proc/self", folder / "link");
  const struct {
    const char *name;
    host::Object item;
    std::int64_t device;
  } cases[] = {
      {"nil", host::Object(), 0},
      {"missing path", host::newFolderItem((folder / "missing").string()), 0},
      {"folder", host::newFolderItem(folder.path().string()), DeviceOf(folder.path())},
      {"file on the same volume", host::newFolderItem((folder / "file").string()), DeviceOf(folder.path())},
      {"symbolic link: its target's", host::newFolderItem((folder / "link").string()), DeviceOf("/proc/self")},
  };
  // If both places were on one device, the link case would pass whichever of the two was read, so
  // the test stops here.
  ASSERT_NE(DeviceOf("/proc/self"), DeviceOf(folder.path()));
  for (const auto &c : cases)
    EXPECT_EQ(FSEventsTQW().callShared<std::int64_t>(kGetDeviceID, c.item), c.device) << c.name;
}

// The system time zone for one test, through TZ as the C library reads it.
class SystemTimeZone {
 public:
  explicit SystemTimeZone(const char *zone) {
    // The text is copied before setenv runs, because changing the variable can invalidate the
    // pointer getenv returned.
    if (const char *old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
  }
  // An empty saved_ means TZ was not set at all, which differs from being set to an empty text, so
  // it is removed again. TZ belongs to the whole process; nested zones have to end in reverse
  // order, as scopes do.
  ~SystemTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::optional<std::string> saved_;
};

// The second date is 7105 days after 1 January 2001: 7105 * 86400 + 45045 seconds for 12:30:45
// makes 613917045. Whole seconds of this size are exact in a double, so plain equality is enough.
TEST_F(SharedMethods, GetAbsoluteTimeReadsBothDateClassesAsLocalTime) {
  const struct {
    const char *what;
    host::DateFields fields;
    double secondsInGMT;
  } dates[] = {
      {"1 January 2001, 00:00:00", {}, 0.0},
      // Month and day differ, and either read as the other is no date of its own.
      {"15 June 2020, 12:30:45", {2020, 6, 15, 12, 30, 45}, 613917045.0},
  };
  // One hour east of GMT, local midnight on 1 January 2001 is 23:00 GMT the day before, hence
  // -3600. The same shift takes the 2020 date to 613913445.
  const struct {
    const char *zone;
    double offset;
  } zones[] = {{"UTC", 0.0}, {"Etc/GMT-1", -3600.0}};  // Etc/GMT-1 is one hour east of GMT
  for (const auto &z : zones) {
    // Lives for one pass of the loop, so the previous TZ is back before the next zone is set.
    SystemTimeZone zone(z.zone);
    for (const auto &d : dates) {
      EXPECT_EQ(
          FSEventsTQW().callShared<double>("GetAbsoluteTime(theDate as date) as double", host::newDate(d.fields)),
          d.secondsInGMT + z.offset)
          << d.what << " as a Date in " << z.zone;
      EXPECT_EQ(FSEventsTQW().callShared<double>("GetAbsoluteTime(theDate as DateTime) as double",
                                                 host::newDateTime(d.fields)),
                d.secondsInGMT + z.offset)
          << d.what << " as a DateTime in " << z.zone;
    }
  }
}

// The zone is not GMT and the date is not the reference date, so a 0 cannot come from an ordinary
// conversion: even 1 January 2001 would give -3600 here.
TEST_F(SharedMethods, GetAbsoluteTimeOfNilOrAnUnreadableDateIsZero) {
  SystemTimeZone zone("Etc/GMT-1");
  const host::DateFields later{2020, 6, 15, 12, 30, 45};
  EXPECT_EQ(FSEventsTQW().callShared<double>("GetAbsoluteTime(theDate as date) as double", host::Object()), 0.0);
  EXPECT_EQ(FSEventsTQW().callShared<double>("GetAbsoluteTime(theDate as DateTime) as double", host::Object()), 0.0);
  // Comes after the nil cases. With one field unreadable the whole answer has to be 0, not a time
  // built from the fields that could be read.
  host::runtime().failPropertyRead("Minute");
  EXPECT_EQ(FSEventsTQW().callShared<double>("GetAbsoluteTime(theDate as date) as double", host::newDate(later)), 0.0);
  EXPECT_EQ(
      FSEventsTQW().callShared<double>("GetAbsoluteTime(theDate as DateTime) as double", host::newDateTime(later)),
      0.0);
  host::runtime().reset();
}

TEST_F(SharedMethods, UUIDForDeviceIsSixteenBytesForAMountedDeviceAndNilOtherwise) {
  const std::int64_t device = DeviceOf(std::filesystem::temp_directory_path());
  const std::vector<std::uint8_t> uuid = UUIDOf(device);
  EXPECT_EQ(uuid.size(), 16u);
  EXPECT_EQ(UUIDOf(device), uuid) << "stable";
  // Adding 2 to the power 32 changes only the upper half of the 64-bit argument.
  EXPECT_EQ(UUIDOf(device + (std::int64_t{1} << 32)), uuid) << "only the low 32 bits name the device";
  EXPECT_TRUE(FSEventsTQW().callShared<host::Object>(kUUIDForDevice, kUnknownDevice).isNil());
}

// The first id is read before the event is made, so the new one must be strictly greater. The last
// check allows more than equality because other activity on the system can raise the current id
// meanwhile.
TEST_F(SharedMethods, CurrentEventIdRisesWithEvents) {
  testing_support::TempDir folder;
  const std::uint64_t before = CurrentEventId();
  const std::uint64_t recorded = RecordAnEvent(folder);
  EXPECT_GT(recorded, before);
  EXPECT_GE(CurrentEventId(), recorded);
}

TEST_F(SharedMethods, LastEventIdBeforeATimeComesFromTheDevicesJournal) {
  testing_support::TempDir folder;
  const std::int64_t device = DeviceOf(folder.path());
  const std::uint64_t recorded = RecordAnEvent(folder);
  // Times count seconds from 1 January 2001, so 0.0 is that moment and 4e9 is about 126 years
  // later, past anything the journal holds.
  const double longAgo = 0.0, muchLater = 4e9;
  EXPECT_EQ(FSEventsTQW().callShared<std::uint64_t>(kLastEventIdBefore, device, longAgo), 0u);
  const std::uint64_t last = FSEventsTQW().callShared<std::uint64_t>(kLastEventIdBefore, device, muchLater);
  // Bounds are used because other processes may record events on the same device after `recorded`.
  // The upper bound is asked for last, so it cannot be older than the answer it limits.
  EXPECT_GE(last, recorded);
  EXPECT_LE(last, CurrentEventId());
  EXPECT_EQ(FSEventsTQW().callShared<std::uint64_t>(kLastEventIdBefore, device + (std::int64_t{1} << 32), muchLater),
            last);
}

TEST_F(SharedMethods, PurgeNeedsRootAndGivesTheDeviceANewUUID) {
  testing_support::TempDir folder;
  const std::int64_t device = DeviceOf(folder.path());
  const std::uint64_t recorded = RecordAnEvent(folder);
  // Read before the purge, since the old value can only be compared while it is still known.
  const std::vector<std::uint8_t> uuid = UUIDOf(device);
  // The same test serves both kinds of run: as root the purge must succeed and the UUID change,
  // otherwise it must answer false and leave the UUID as it was.
  const bool root = geteuid() == 0;
  EXPECT_EQ(FSEventsTQW().callShared<bool>(kPurge, device, recorded), root);
  EXPECT_EQ(UUIDOf(device) != uuid, root);
}

}  // namespace
}  // namespace fsevents_test
