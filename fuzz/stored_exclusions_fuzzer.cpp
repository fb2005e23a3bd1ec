// A recording period's exclusions as read back from a store: any bytes. Either refused, or
// absolute paths, at most the bound, that written again give the same bytes.
#include <stdexcept>
#include <string>

#include "fuzz_checks.h"
#include "stored_exclusions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string stored(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> exclusions;
  try {
    exclusions = fsevents::decodeExclusions(stored);
  } catch (const std::runtime_error &) {
    return 0;
  }
  fuzzing::require(exclusions.size() <= fsevents::kMaxStoredExclusions, "no more exclusions than the bound");
  for (const std::string &path : exclusions) fuzzing::require(!path.empty() && path[0] == '/', "each one absolute");
  fuzzing::require(fsevents::encodeExclusions(exclusions) == stored, "written again, the same bytes");
  return 0;
}
