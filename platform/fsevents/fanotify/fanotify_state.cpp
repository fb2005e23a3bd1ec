/*
 * Works out how a folder stands to the roots and keeps the table of known folders in line with
 * that. Placing a folder and revising known ones both rest on factsOf(), so the same test decides
 * in each case whether a folder concerns a root.
 */
#include "fanotify_state.h"

#include "paths.h"

namespace fsevents {

FanotifyState::FanotifyState(FanotifyKernel &kernel, WatchSink &sink)
    : kernel(kernel), sink(sink), fileSystems(kernel), quiet(kernel) {}

std::optional<KnownFolder> FanotifyState::factsOf(const std::string &path, dev_t device) const {
  KnownFolder folder;
  folder.device = device;
  folder.inTree = interest.inTree(path, device);
  folder.covered = interest.isAtOrUnderRoot(path);
  // Only the last component of a step is kept: /a/b gives b.
  if (interest.isAboveRoot(path))
    for (const std::string &step : interest.stepsTowardRoots(path))
      folder.steps.push_back(step.substr(step.rfind('/') + 1));
  if (!folder.inTree && !folder.covered && folder.steps.empty()) return std::nullopt;
  return folder;
}

// The device carries over from the old facts; on false the folder is left as it was.
bool FanotifyState::reviseFolder(const std::string &path, KnownFolder &folder) const {
  std::optional<KnownFolder> facts = factsOf(path, folder.device);
  if (!facts) return false;
  folder = std::move(*facts);
  return true;
}

void FanotifyState::reviseUnder(const std::string &path) {
  folders.revise(path, [this](const std::string &at, KnownFolder &folder) { return reviseFolder(at, folder); });
}

void FanotifyState::reviseAt(const std::string &path) {
  folders.reviseAt(path, [this](const std::string &at, KnownFolder &folder) { return reviseFolder(at, folder); });
}

void FanotifyState::placeFolder(const std::string &key, const std::string &path, dev_t device) {
  std::optional<KnownFolder> facts = factsOf(path, device);
  if (facts)
    folders.place(key, path, std::move(*facts));
  else
    folders.markOutside(key);
}

void FanotifyState::flag(const std::string &folder) {
  // insert() succeeds only for a folder not yet in the set, so a repeat does not reach the sink.
  if (flagged.insert(folder).second) sink.mustRescan(folder);
}

std::string FanotifyState::made(const std::string &folder, std::string_view name) {
  ++counters.pathsMade;
  return join(folder, std::string(name));
}

}  // namespace fsevents
