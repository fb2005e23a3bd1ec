/*
 * Reports a broken rule on standard error and aborts; the live-object check prints its count
 * first, then fails by the same route.
 */
#include "fuzz_checks.h"

#include <standin/cf_live_objects.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

void fail(const char *rule) {
  std::fprintf(stderr, "fuzz rule broken: %s\n", rule);
  std::abort();
}

void requireNoLiveCFObjects() {
  if (CFStandInLiveObjectCount() != 0) {
    std::fprintf(stderr, "%ld CoreFoundation objects still alive\n", static_cast<long>(CFStandInLiveObjectCount()));
    fail("zero live CoreFoundation objects after each input");
  }
}

}  // namespace fuzzing
