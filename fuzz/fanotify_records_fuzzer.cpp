// The fanotify event parser on raw buffers, as the kernel seam may hand them over: events with
// information records of any lengths, cut ones, versions it does not know. Whatever the buffer:
// no read outside it, and what it parses, laid out again as the kernel would, parses to the same.
#include <string>
#include <vector>

#include "fanotify_events.h"
#include "fuzz_checks.h"

namespace {

using fuzzing::require;

bool sameHandle(const fsevents::FileHandle &a, const fsevents::FileHandle &b) {
  return a.fsid == b.fsid && a.type == b.type && a.bytes == b.bytes;
}

bool sameEntry(const std::optional<fsevents::NamedEntry> &a, const std::optional<fsevents::NamedEntry> &b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (sameHandle(a->folder, b->folder) && a->name == b->name);
}

bool same(const fsevents::FanotifyEvent &a, const fsevents::FanotifyEvent &b) {
  if (a.mask != b.mask || a.pid != b.pid || a.item.has_value() != b.item.has_value()) return false;
  if (a.item && !sameHandle(*a.item, *b.item)) return false;
  return sameEntry(a.entry, b.entry) && sameEntry(a.from, b.from) && sameEntry(a.to, b.to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly the input's size, so that any read past its end is caught.
  std::vector<char> buffer(data, data + size);
  const fsevents::ParsedEvents parsed = fsevents::parseFanotifyEvents(buffer.data(), buffer.size());
  std::string laidOut;
  for (const fsevents::FanotifyEvent &event : parsed.events) fsevents::appendFanotifyEvent(laidOut, event);
  const fsevents::ParsedEvents again = fsevents::parseFanotifyEvents(laidOut.data(), laidOut.size());
  require(again.malformed == 0, "what it parsed, laid out again, is well formed");
  require(again.events.size() == parsed.events.size(), "and parses to as many events");
  for (size_t i = 0; i < parsed.events.size(); ++i) require(same(parsed.events[i], again.events[i]), "and the same ones");
  return 0;
}
