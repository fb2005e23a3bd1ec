#include "inotify_records.h"

#include <sys/inotify.h>

#include <cstring>

namespace fsevents {

bool nextRecord(const char *bytes, size_t size, size_t &offset, Record &record) {
  if (offset + sizeof(inotify_event) > size) return false;
  inotify_event header;
  std::memcpy(&header, bytes + offset, sizeof header);
  // The kernel hands over whole records only; a cut one from any other source ends the parse.
  if (header.len > size - offset - sizeof header) return false;
  const char *name = bytes + offset + sizeof header;
  record.wd = header.wd;
  record.mask = header.mask;
  record.cookie = header.cookie;
  record.name.assign(name, strnlen(name, header.len));
  offset += sizeof header + header.len;
  return true;
}

std::vector<Record> parseRecords(const char *bytes, size_t size) {
  std::vector<Record> records;
  size_t offset = 0;
  Record record;
  while (nextRecord(bytes, size, offset, record)) records.push_back(record);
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
