// inotify records as the kernel lays them out: a fixed header, then a NUL-padded name.
#ifndef FSEVENTS_STANDIN_INOTIFY_RECORDS_H
#define FSEVENTS_STANDIN_INOTIFY_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "testable.h"

namespace fsevents {

struct Record {
  int wd;
  uint32_t mask;
  uint32_t cookie;
  std::string name;
};

FSEVENTS_TESTABLE std::vector<Record> parseRecords(const char *bytes, size_t size);
// The record at `offset`, which moves past it; false at the end or at a record cut short.
FSEVENTS_TESTABLE bool nextRecord(const char *bytes, size_t size, size_t &offset, Record &record);
FSEVENTS_TESTABLE void appendRecord(std::string &bytes, const Record &record);
// The length of the first record of `bytes` (which holds at least one).
FSEVENTS_TESTABLE size_t firstRecordSize(const char *bytes);

}  // namespace fsevents

#endif
