#include "records.h"

#include <sys/inotify.h>

#include <cstring>

namespace fsevents {

std::vector<Record> parseRecords(const char *bytes, size_t size) {
  std::vector<Record> records;
  size_t offset = 0;
  while (offset + sizeof(inotify_event) <= size) {
    inotify_event header;
    std::memcpy(&header, bytes + offset, sizeof header);
    // The kernel hands over whole records only; a cut one from any other source ends the parse.
    if (header.len > size - offset - sizeof header) break;
    const char *name = bytes + offset + sizeof header;
    records.push_back({header.wd, header.mask, header.cookie, std::string(name, strnlen(name, header.len))});
    offset += sizeof header + header.len;
  }
  return records;
}

void appendRecord(std::string &bytes, const Record &record) {
  // The kernel pads names with NULs to a multiple of the header's alignment.
  uint32_t length = record.name.empty() ? 0 : (record.name.size() / sizeof(inotify_event) + 1) * sizeof(inotify_event);
  inotify_event header{record.wd, record.mask, record.cookie, length};
  bytes.append(reinterpret_cast<const char *>(&header), sizeof header);
  std::string name = record.name;
  name.resize(length, '\0');
  bytes += name;
}

size_t firstRecordSize(const char *bytes) {
  inotify_event header;
  std::memcpy(&header, bytes, sizeof header);
  return sizeof header + header.len;
}

}  // namespace fsevents
