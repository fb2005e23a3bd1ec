// A stream's roots as the back ends and the store watch them: each with the stream's exclusions
// and, for a device stream, its device.
#ifndef FSEVENTS_STANDIN_WATCHED_ROOTS_H
#define FSEVENTS_STANDIN_WATCHED_ROOTS_H

#include <vector>

#include "interest.h"

namespace fsevents {

class Stream;

std::vector<WatchedRoot> watchedRoots(const Stream &stream);

}  // namespace fsevents

#endif
