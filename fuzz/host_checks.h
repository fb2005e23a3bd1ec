// What the fuzz targets that go through the host runtime share: each input meets a freshly reset
// host of a version it picks, and leaves nothing behind in it.
#ifndef FSEVENTS_FUZZ_HOST_CHECKS_H
#define FSEVENTS_FUZZ_HOST_CHECKS_H

#include <cstdint>

namespace fuzzing {

// Every service offered and well-behaved, the plug-in bound to the host's resolver, and the host
// version one of those the plug-in tells apart, chosen by `selector`.
void beginHostInput(uint8_t selector);

// Drops the host exceptions raised for this input (an outcome, not a fault), then requires that
// no host reference is alive, no misuse was seen and no CoreFoundation object is alive.
void requireCleanHost();

}  // namespace fuzzing

#endif
