/*
 * Names the back ends and reads the wanted one from the environment: unset or empty means auto,
 * and the match is exact, so "Inotify" names none.
 */
#include "backend.h"

#include <cstdlib>

namespace fsevents {

const char *nameOf(Backend backend) { return backend == Backend::kFanotify ? "fanotify" : "inotify"; }

std::optional<BackendChoice> backendChoiceFromEnvironment(std::string &given) {
  const char *value = std::getenv("FSEVENTS_BACKEND");
  given = value != nullptr ? value : "";
  if (given.empty() || given == "auto") return BackendChoice::kAuto;
  if (given == "inotify") return BackendChoice::kInotify;
  if (given == "fanotify") return BackendChoice::kFanotify;
  return std::nullopt;
}

}  // namespace fsevents
