// The inotify record parser on raw buffers, as any kernel seam may hand them over: whole records,
// cut ones, lengths that run past the end. Whatever the buffer: no read outside it, and what it
// parses, written back in the kernel's layout, parses to the same records.
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "inotify_records.h"

namespace {

using fuzzing::require;

bool same(const fsevents::Record &a, const fsevents::Record &b) {
  return a.wd == b.wd && a.mask == b.mask && a.cookie == b.cookie && a.name == b.name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's size, so that any read past its end is caught.
  std::vector<char> buffer(data, data + size);
  std::vector<fsevents::Record> records = fsevents::parseRecords(buffer.data(), buffer.size());
  std::string rewritten;
  for (const fsevents::Record &record : records) fsevents::appendRecord(rewritten, record);
  std::vector<fsevents::Record> reparsed = fsevents::parseRecords(rewritten.data(), rewritten.size());
  require(reparsed.size() == records.size(), "written back, the records parse to as many");
  for (size_t i = 0; i < records.size(); ++i) require(same(records[i], reparsed[i]), "and to the same ones");
  if (!records.empty())
    require(fsevents::firstRecordSize(rewritten.data()) <= rewritten.size(), "a first record lies inside its buffer");
  return 0;
}
