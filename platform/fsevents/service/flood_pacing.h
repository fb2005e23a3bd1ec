// How the service thread paces its reads of a kernel interface that keeps having input.
#ifndef FSEVENTS_STANDIN_FLOOD_PACING_H
#define FSEVENTS_STANDIN_FLOOD_PACING_H

#include <chrono>
#include <cstddef>

namespace fsevents {

// Records that keep coming are taken in rounds this far apart: a flood costs a few large reads
// instead of one per record, and the kernel's queue holds a round's records easily. A record
// after a quiet spell is read at once, and a command ends a rest.
constexpr auto kFloodRest = std::chrono::milliseconds(1);
// A file-system mark sees every change on the file system, most of them outside every root: the
// fanotify group rests only once this many events come within one round, so that a change in a
// root amid a light murmur elsewhere is read at once.
constexpr size_t kFanotifyFlood = 32;

}  // namespace fsevents

#endif
