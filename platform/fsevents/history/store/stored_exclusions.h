// A recording period's exclusions as one stored value: each path followed by a NUL, the one byte
// no path holds, so that any name (a newline in it too) comes back as it went in.
#ifndef FSEVENTS_STANDIN_STORE_STORED_EXCLUSIONS_H
#define FSEVENTS_STANDIN_STORE_STORED_EXCLUSIONS_H

#include <string>
#include <vector>

#include "testable.h"

namespace fsevents {

// More than a stream can have (8), so a sound store never reaches it.
constexpr size_t kMaxStoredExclusions = 64;

FSEVENTS_TESTABLE std::string encodeExclusions(const std::vector<std::string> &exclusions);
// Throws std::runtime_error for a value that no store wrote: an unterminated path, an empty or
// relative one, or more than kMaxStoredExclusions.
FSEVENTS_TESTABLE std::vector<std::string> decodeExclusions(const std::string &stored);

}  // namespace fsevents

#endif
