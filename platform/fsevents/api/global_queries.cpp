// The questions the events service answers without a stream: from the event store when there
// is one, else from this process's journal.
#include <CoreServices/FSEvents.h>

#include <unistd.h>

#include <algorithm>

#include "devices.h"
#include "journal.h"
#include "service.h"
#include "store_location.h"
#include "store_queries.h"

namespace {

std::optional<std::string> storeFolder() { return fsevents::usableStoreFolder(fsevents::storeFolderFromEnvironment()); }

}  // namespace

extern "C" {

FSEventStreamEventId FSEventsGetCurrentEventId(void) { return fsevents::Service::instance().currentId(); }

CFUUIDRef FSEventsCopyUUIDForDevice(dev_t dev) {
  if (std::optional<std::string> folder = storeFolder()) {
    std::optional<fsevents::StoreUuid> uuid = fsevents::storeUuid(*folder, dev);
    if (!uuid) return nullptr;
    CFUUIDBytes bytes;
    static_assert(sizeof bytes == sizeof *uuid, "a UUID is 16 bytes");
    std::copy(uuid->begin(), uuid->end(), reinterpret_cast<uint8_t *>(&bytes));
    return CFUUIDCreateFromUUIDBytes(nullptr, bytes);
  }
  // A device that no mounted file system has keeps no store.
  if (!fsevents::mountPointOf(dev)) return nullptr;
  return CFUUIDCreateFromUUIDBytes(nullptr, fsevents::Journal::instance().uuid(dev));
}

FSEventStreamEventId FSEventsGetLastEventIdForDeviceBeforeTime(dev_t dev, CFAbsoluteTime time) {
  const FSEventStreamEventId remembered = fsevents::Journal::instance().lastIdBefore(dev, time);
  // This process's latest changes may not be written yet; its journal has them.
  if (std::optional<std::string> folder = storeFolder())
    return std::max(remembered, fsevents::storeLastIdBefore(*folder, dev, time));
  return remembered;
}

Boolean FSEventsPurgeEventsForDeviceUpToEventId(dev_t dev, FSEventStreamEventId eventId) {
  if (geteuid() != 0) return false;
  // What this process remembers goes too, or its streams would replay it.
  fsevents::Journal::instance().purge(dev, eventId);
  if (std::optional<std::string> folder = storeFolder()) return fsevents::purgeStore(*folder, dev, eventId);
  return true;
}

}  // extern "C"
