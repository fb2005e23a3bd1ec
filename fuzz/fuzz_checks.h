// What every fuzz target asserts. A broken rule aborts with its text, which libFuzzer reports as a
// crash and keeps the input for.
#ifndef FSEVENTS_FUZZ_CHECKS_H
#define FSEVENTS_FUZZ_CHECKS_H

namespace fuzzing {

[[noreturn]] void fail(const char *rule);

inline void require(bool holds, const char *rule) {
  if (!holds) fail(rule);
}

// Nothing a CoreFoundation call made for this input is still alive.
void requireNoLiveCFObjects();

}  // namespace fuzzing

#endif
