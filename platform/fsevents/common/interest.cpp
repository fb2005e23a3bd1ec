/*
 * Answers how a path relates to the watched roots: inside one, above one, or one itself. Each
 * query scans the list of roots and compares path text, without touching the file system. Several
 * streams may add equal roots, and each keeps its own entry.
 */
#include "interest.h"

#include <algorithm>

#include "devices.h"
#include "paths.h"

namespace fsevents {

// Erases the first equal entry only, so a root that another stream also added stays watched. An
// unknown root changes nothing.
void Interest::remove(const WatchedRoot &root) {
  auto found = std::find(roots_.begin(), roots_.end(), root);
  if (found != roots_.end()) roots_.erase(found);
}

bool Interest::isAtOrUnderRoot(const std::string &path) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const WatchedRoot &r) { return isAtOrUnder(path, r.path); });
}

// Exclusions count per root: a folder excluded under one root is still in the tree if another root
// takes it in.
bool Interest::inTree(const std::string &folder, std::optional<dev_t> device) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const WatchedRoot &r) {
    return isAtOrUnder(folder, r.path) && (!device || !r.device || sameDevice(*device, *r.device)) &&
           std::none_of(r.exclusions.begin(), r.exclusions.end(),
                        [&](const std::string &excluded) { return isAtOrUnder(folder, excluded); });
  });
}

bool Interest::isAboveRoot(const std::string &folder) const {
  return std::any_of(roots_.begin(), roots_.end(),
                     [&](const WatchedRoot &r) { return isStrictlyUnder(r.path, folder); });
}

bool Interest::isParentOfRoot(const std::string &folder) const {
  // "/" has no folder above it, so it is left out before parentOf is asked.
  return std::any_of(roots_.begin(), roots_.end(),
                     [&](const WatchedRoot &r) { return r.path != "/" && parentOf(r.path) == folder; });
}

// Unlike isAboveRoot, this also holds for the root itself.
bool Interest::leadsToRoot(const std::string &path) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const WatchedRoot &r) { return isAtOrUnder(r.path, path); });
}

bool Interest::isRoot(const std::string &path) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const WatchedRoot &r) { return r.path == path; });
}

std::vector<std::string> Interest::stepsTowardRoots(const std::string &folder) const {
  std::vector<std::string> steps;
  // The search starts past the folder's own slash: for root /a/b/c, folder / gives /a and folder
  // /a gives /a/b. From /a/b no slash follows, and the whole path is the step.
  const size_t start = folder == "/" ? 1 : folder.size() + 1;
  for (const WatchedRoot &r : roots_) {
    if (!isStrictlyUnder(r.path, folder)) continue;
    std::string step = r.path.substr(0, r.path.find('/', start));
    if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
  }
  return steps;
}

}  // namespace fsevents
