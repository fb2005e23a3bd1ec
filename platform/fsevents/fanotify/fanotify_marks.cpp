#include "fanotify_marks.h"

#include <algorithm>
#include <tuple>

#include "devices.h"
#include "file_handles.h"
#include "paths.h"

namespace fsevents {
namespace {

std::string fsidKey(const Fsid &fsid) { return std::string(reinterpret_cast<const char *>(fsid.data()), fsid.size()); }

bool isRoot(const Interest &interest, const std::string &path) {
  return std::any_of(interest.roots().begin(), interest.roots().end(),
                     [&](const WatchedRoot &root) { return root.path == path; });
}

using RootShape = std::tuple<std::vector<std::string>, std::optional<dev_t>>;

std::map<std::string, std::vector<RootShape>> shapesByPath(const Interest &interest) {
  std::map<std::string, std::vector<RootShape>> shapes;
  for (const WatchedRoot &root : interest.roots()) shapes[root.path].emplace_back(root.exclusions, root.device);
  for (auto &entry : shapes) std::sort(entry.second.begin(), entry.second.end());
  return shapes;
}

std::set<std::string> changedRoots(const std::map<std::string, std::vector<RootShape>> &before,
                                   const std::map<std::string, std::vector<RootShape>> &after) {
  std::set<std::string> changed;
  for (const auto &entry : before) {
    auto now = after.find(entry.first);
    if (now == after.end() || now->second != entry.second) changed.insert(entry.first);
  }
  for (const auto &entry : after)
    if (!before.count(entry.first)) changed.insert(entry.first);
  return changed;
}

}  // namespace

void FanotifyMarks::watch(const Interest &interest) {
  const auto before = shapesByPath(state_.interest);
  state_.interest = interest;
  const auto after = shapesByPath(state_.interest);
  mountPoints_ = state_.interest.empty() ? std::vector<std::string>() : mountPoints();
  if (state_.interest.empty()) state_.symlinkScan.clear();
  markWanted(markPaths());
  const std::set<std::string> changed = changedRoots(before, after);
  for (const std::string &path : changed) reviseAround(path);
  // A folder known only as outside may be inside now.
  if (!changed.empty()) {
    state_.folders.forgetOutside();
    state_.quiet.hearAll();
  }
}

void FanotifyMarks::markWanted(const std::set<std::string> &wanted) {
  for (auto it = marks_.begin(); it != marks_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    unmarkRoot(it->first);
    it = marks_.erase(it);
  }
  for (const std::string &path : wanted)
    if (!marks_.count(path)) {
      marks_[path] = mark(path);
      seed(path);
      if (marks_[path].error == 0 && isRoot(state_.interest, path)) state_.symlinkScan.add(path);
    }
}

std::set<std::string> FanotifyMarks::markPaths() const {
  std::set<std::string> paths;
  for (const WatchedRoot &root : state_.interest.roots()) {
    paths.insert(root.path);
    // A device's root takes its own file system only; nothing is reported inside an exclusion.
    if (root.device) continue;
    for (const std::string &point : mountPoints_)
      if (isStrictlyUnder(point, root.path) &&
          std::none_of(root.exclusions.begin(), root.exclusions.end(),
                       [&](const std::string &excluded) { return isAtOrUnder(point, excluded); }))
        paths.insert(point);
  }
  return paths;
}

int FanotifyMarks::errorAt(const std::string &root) const {
  auto found = marks_.find(root);
  return found == marks_.end() ? 0 : found->second.error;
}

std::optional<FanotifyMarks::Refusal> FanotifyMarks::refusalUnder(const std::string &root) const {
  for (const auto &entry : marks_)
    if (entry.second.error != 0 && isAtOrUnder(entry.first, root)) return Refusal{entry.first, entry.second.error};
  return std::nullopt;
}

FanotifyMarks::RootMark FanotifyMarks::mark(const std::string &path) {
  RootMark mark;
  int result = state_.fileSystems.addRoot(path, mark.fsid);
  mark.error = result < 0 ? -result : 0;
  return mark;
}

void FanotifyMarks::unmarkRoot(const std::string &root) {
  const RootMark &mark = marks_.at(root);
  if (mark.error == 0 && state_.fileSystems.removeRoot(mark.fsid))
    state_.folders.forgetKeysStartingWith(fsidKey(mark.fsid));
}

void FanotifyMarks::mountsChanged() {
  mountPoints_ = mountPoints();
  std::map<std::string, RootMark> fresh;
  // Counted on their file systems as they are now before the old marks go: one that stays is
  // not unmarked.
  for (const std::string &path : markPaths()) fresh[path] = mark(path);
  for (const auto &entry : marks_) unmarkRoot(entry.first);
  marks_ = std::move(fresh);
  // A folder mounted over, or uncovered, is another folder under the same path.
  startOverFromRoots();
}

// The handles of the root and of the folders above it on its file system, so that what
// happens in them needs no lookup (and none that a namespace's root may be refused).
void FanotifyMarks::seed(const std::string &root) {
  for (std::string folder = root;; folder = parentOf(folder)) {
    std::optional<PathHandle> handle = handleOfPath(folder);
    if (handle && S_ISDIR(handle->status.st_mode)) {
      MarkedFileSystem *fileSystem = state_.fileSystems.find(handle->fsid);
      if (fileSystem == nullptr) return;
      fileSystem->inodes.learn(handle->view(), handle->status.st_ino);
      std::optional<KnownFolder> facts = state_.factsOf(folder, fileSystem->device);
      if (facts) state_.folders.place(keyOf(handle->view()), folder, std::move(*facts));
    }
    if (folder == "/") return;
  }
}

void FanotifyMarks::startOverFromRoots() {
  state_.folders.clear();
  state_.quiet.hearAll();
  for (const auto &entry : marks_)
    if (entry.second.error == 0) seed(entry.first);
}

// The folders whose facts a change of the root at `path` can touch: it and those below it, and
// those above it (which lead to it, or no longer do).
void FanotifyMarks::reviseAround(const std::string &path) {
  state_.reviseUnder(path);
  for (std::string above = path; above != "/";) {
    above = parentOf(above);
    state_.reviseAt(above);
  }
}

void FanotifyMarks::flagRootsOn(const Fsid &fsid) {
  for (const auto &entry : marks_)
    if (entry.second.error == 0 && entry.second.fsid == fsid) state_.flag(entry.first);
}

}  // namespace fsevents
