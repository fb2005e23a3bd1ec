// What a caller asks of the service thread, and its answer.
#ifndef FSEVENTS_STANDIN_SERVICE_COMMAND_H
#define FSEVENTS_STANDIN_SERVICE_COMMAND_H

#include <optional>
#include <string>
#include <vector>

#include "backend.h"
#include "command_answer.h"

namespace fsevents {

class Stream;

struct Command {
  // kStop, kRoom and kExit: nobody waits for a stop or for room, and an exit waits with a bound.
  enum Kind { kStart, kForget, kExclude, kFlush, kStop, kRoom, kExit } kind;
  // None for kExit.
  Stream *stream;
  // kExclude: the exclusion paths as given.
  std::vector<std::string> paths;
  // kStart: the back ends FSEVENTS_BACKEND asks for (nothing: it names none), as it was given.
  std::optional<BackendChoice> backend;
  std::string backendGiven;

  CommandAnswer answer;
};

}  // namespace fsevents

#endif
