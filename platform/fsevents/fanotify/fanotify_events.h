// fanotify events as the kernel lays them out: a fixed header, then information records that
// name folders by file handle and entry name, and the item itself by its handle. The parser
// trusts no length it reads: whatever does not fit its buffer is counted as malformed, skipped,
// and never read.
#ifndef FSEVENTS_STANDIN_FANOTIFY_EVENTS_H
#define FSEVENTS_STANDIN_FANOTIFY_EVENTS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testable.h"

namespace fsevents {

// The file system's id as statfs gives it (f_fsid), byte for byte.
using Fsid = std::array<unsigned char, 8>;

// An object named by its file system and its handle; the bytes point into the parsed buffer.
struct FileHandle {
  Fsid fsid{};
  int32_t type = 0;
  std::string_view bytes;
};

struct NamedEntry {
  FileHandle folder;
  std::string_view name;
};

struct FanotifyEvent {
  uint64_t mask = 0;
  int32_t pid = 0;
  // The folder and name of the entry (for a folder's own attributes: the folder and ".").
  std::optional<NamedEntry> entry;
  // A rename's two places.
  std::optional<NamedEntry> from;
  std::optional<NamedEntry> to;
  // The item itself.
  std::optional<FileHandle> item;
};

struct ParsedEvents {
  std::vector<FanotifyEvent> events;
  // Events dropped for bad lengths, versions or records, and a cut tail.
  size_t malformed = 0;
};

FSEVENTS_TESTABLE ParsedEvents parseFanotifyEvents(const char *bytes, size_t size);
// Whether the events laid out in `bytes` rename a folder; a cut or malformed tail is not read.
bool renamesAFolder(const char *bytes, size_t size);
// Lays `event` out as the kernel would (for tests and fuzz seeds).
FSEVENTS_TESTABLE void appendFanotifyEvent(std::string &bytes, const FanotifyEvent &event);

}  // namespace fsevents

#endif
