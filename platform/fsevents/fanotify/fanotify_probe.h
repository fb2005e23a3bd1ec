// Whether this process may watch a path through fanotify: it may make a group, mark the whole
// file system that holds the path, and open the handles that file system gives. When not, why,
// in one line for the log.
#ifndef FSEVENTS_STANDIN_FANOTIFY_PROBE_H
#define FSEVENTS_STANDIN_FANOTIFY_PROBE_H

#include <optional>
#include <string>

#include "testable.h"

namespace fsevents {

struct FanotifyFitness {
  bool usable = false;
  std::string reason;
};

// Asks the kernel with a group of its own, closed before it returns. A path that does not exist
// yet is judged by its nearest existing folder.
FSEVENTS_TESTABLE FanotifyFitness probeFanotify(const std::string &path);

// The one-line reasons, for a group that could not be made and a mark that was refused (errno
// values), and for a file system whose handles cannot be opened (nothing when they can).
std::string fanotifyGroupRefusal(int error);
std::string fanotifyMarkRefusal(int error, const std::string &folder);
std::optional<std::string> fanotifyHandleRefusal(const std::string &path);

}  // namespace fsevents

#endif
