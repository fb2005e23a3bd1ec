// Snapshot chunks as read back from a store: any bytes. Whatever they are: no read outside them,
// no allocation beyond the bound a chunk may claim, and what decodes, written again, decodes to
// the same entries.
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "tree_snapshot.h"

namespace {

bool same(const fsevents::TreeEntry &a, const fsevents::TreeEntry &b) {
  return a.path == b.path && a.type == b.type && a.inode == b.inode && a.size == b.size &&
         a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs && a.bornNs == b.bornNs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string chunk(reinterpret_cast<const char *>(data), size);
  std::vector<fsevents::TreeEntry> entries;
  try {
    fsevents::decodeChunk(chunk, entries);
  } catch (const std::runtime_error &) {
    return 0;
  }
  std::vector<fsevents::TreeEntry> again;
  fsevents::encodeTree(entries, 1 << 20, [&](const std::string &bytes) { fsevents::decodeChunk(bytes, again); });
  fuzzing::require(again.size() == entries.size(), "written again, a chunk decodes to as many entries");
  for (size_t i = 0; i < entries.size(); ++i) fuzzing::require(same(entries[i], again[i]), "and to the same ones");
  return 0;
}
