// The kernel interfaces the service can watch a root through, and which of them a stream asks
// for: FSEVENTS_BACKEND = auto (the default), inotify or fanotify, read when the stream starts.
#ifndef FSEVENTS_STANDIN_BACKEND_H
#define FSEVENTS_STANDIN_BACKEND_H

#include <optional>
#include <string>

namespace fsevents {

enum class Backend { kInotify, kFanotify };

enum class BackendChoice {
  // fanotify for each root where the process may use it and the root's file systems take the
  // mark, inotify for the others.
  kAuto,
  kInotify,
  // fanotify for every root, or the stream does not start.
  kFanotify,
};

const char *nameOf(Backend backend);

// The choice FSEVENTS_BACKEND names now; nothing when it names none of them (`given` then holds
// what it said).
std::optional<BackendChoice> backendChoiceFromEnvironment(std::string &given);

}  // namespace fsevents

#endif
