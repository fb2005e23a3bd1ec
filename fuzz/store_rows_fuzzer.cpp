// A store file as found on disk: any bytes, made into an SQLite file in a private folder. The
// store opens it, or refuses it as damage; every read it does for a replay then ends in rows or
// an error, never a crash, a hang or an allocation a stored length asked for.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "device_store.h"
#include "fuzz_checks.h"

namespace {

std::string folder() {
  static const std::string made = [] {
    // In memory where it can be: a store made anew after each damaged input syncs its writes.
    char inMemory[] = "/dev/shm/fuzz-store-XXXXXX", onDisk[] = "/tmp/fuzz-store-XXXXXX";
    const char *dir = mkdtemp(inMemory);
    if (dir == nullptr) dir = mkdtemp(onDisk);
    if (dir == nullptr) fuzzing::fail("a private folder for the store");
    return std::string(dir);
  }();
  return made;
}

void writeFile(const std::string &file, const uint8_t *data, size_t size) {
  for (const char *beside : {"", "-wal", "-shm", ".damaged", ".damaged-wal", ".damaged-shm"})
    unlink((file + beside).c_str());
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) fuzzing::fail("the store file is written");
  for (size_t at = 0; at < size;) {
    const ssize_t wrote = write(fd, data + at, size - at);
    if (wrote <= 0) fuzzing::fail("the store file is written");
    at += static_cast<size_t>(wrote);
  }
  close(fd);
}

void readAll(fsevents::DeviceStore &store) {
  const fsevents::IdRange everything{0, UINT64_MAX >> 1};
  store.highestId();
  store.uuid();
  store.lastIdBefore(1e9);
  store.eventsUnder("/", everything, 8192);
  store.recordings();
  if (std::optional<fsevents::SnapshotRow> snapshot = store.newestSnapshot("/", UINT64_MAX >> 1))
    store.snapshotEntries(snapshot->row, "/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string file = folder() + "/store.sqlite";
  writeFile(file, data, size);
  try {
    fsevents::DeviceStore store(file, 1000);
    readAll(store);
  } catch (const std::exception &) {
    // Refused, damaged, or a row that is not one: an error the caller tells.
  }
  return 0;
}
