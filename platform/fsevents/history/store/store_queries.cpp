/*
 * Answers single questions about one device's history by opening its store for the length of the
 * call. Each function maps the device to a file through fileOf, then works on a DeviceStore of its
 * own. Exceptions from the store stop here: they are logged and become an empty result, 0 or
 * false.
 */
#include "store_queries.h"

#include "devices.h"
#include "event_ids.h"
#include "log_line.h"
#include "store_location.h"
#include "volumes.h"

namespace fsevents {
namespace {

// The file is named by the volume's identity, not by the device number; a device without a volume
// has no store.
std::optional<std::string> fileOf(const std::string &folder, dev_t device) {
  std::optional<Volume> volume = volumeOf(device, mounts());
  if (!volume) return std::nullopt;
  return storeFileFor(folder, volume->identity);
}

}  // namespace

std::optional<StoreUuid> storeUuid(const std::string &folder, dev_t device) {
  const std::optional<std::string> file = fileOf(folder, device);
  if (!file) return std::nullopt;
  try {
    return DeviceStore(*file, currentEventId()).uuid();
  } catch (const std::exception &error) {
    logLine("event store %s cannot be read (%s)", file->c_str(), error.what());
    return std::nullopt;
  }
}

FSEventStreamEventId storeLastIdBefore(const std::string &folder, dev_t device, CFAbsoluteTime time) {
  const std::optional<std::string> file = fileOf(folder, device);
  if (!file) return 0;
  try {
    return DeviceStore(*file, currentEventId()).lastIdBefore(time);
  } catch (const std::exception &error) {
    logLine("event store %s cannot be read (%s)", file->c_str(), error.what());
    return 0;
  }
}

bool purgeStore(const std::string &folder, dev_t device, FSEventStreamEventId upTo) {
  const std::optional<std::string> file = fileOf(folder, device);
  if (!file) return false;
  try {
    DeviceStore store(*file, currentEventId());
    // Declared after the store, so it is destroyed first: if purge or commit throws, the rollback
    // runs while the store is still open.
    Transaction transaction(store.database());
    store.purge(upTo);
    transaction.commit();
    return true;
  } catch (const std::exception &error) {
    logLine("event store %s: the purge failed (%s)", file->c_str(), error.what());
    return false;
  }
}

}  // namespace fsevents
