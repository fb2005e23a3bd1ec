#include "awaited_folders.h"

#include "paths.h"

namespace fsevents {
namespace {

// Events of folders gone before they could be named, kept until their removal names them.
constexpr size_t kMostHeldPerFolder = 64 * 1024;
constexpr size_t kMostHeld = 4 * 1024 * 1024;

}  // namespace

// A folder that cannot be named is never reported under a guessed path: it waits for its
// removal or its move, which is queued already (it was gone, or moved, before it was named) and
// names the folder that held it. That folder is then to be scanned; if neither comes, the
// nearest folder known to have held it is: its last parent when the kernel still knew it, or
// the roots on its file system.
void AwaitedFolders::await(const std::string &key, const Fsid &fsid, const std::string &lastPath, size_t unread,
                           uint64_t round) {
  if (madeInUnplaced_.count(key)) {
    lostUnderUnplaced_ = true;
    return;
  }
  awaited_.emplace(key, Awaited{fsid, lastPath, unread, round, {}});
}

void AwaitedFolders::hold(const std::string &key, const FanotifyEvent &event) {
  auto found = awaited_.find(key);
  if (found == awaited_.end() || found->second.overflowed) return;
  Awaited &awaited = found->second;
  const size_t had = awaited.held.size();
  appendFanotifyEvent(awaited.held, event);
  heldBytes_ += awaited.held.size() - had;
  if (awaited.held.size() > kMostHeldPerFolder || heldBytes_ > kMostHeld) letGoOfHeld(key);
}

void AwaitedFolders::holdAll(const std::string &key, const std::string &events) {
  for (const FanotifyEvent &event : parseFanotifyEvents(events.data(), events.size()).events) hold(key, event);
}

void AwaitedFolders::letGoOfHeld(const std::string &key) {
  auto found = awaited_.find(key);
  if (found == awaited_.end()) return;
  heldBytes_ -= found->second.held.size();
  found->second.held = std::string();
  found->second.overflowed = true;
}

std::string AwaitedFolders::takeInner(const std::string &key) {
  Awaited inner = std::move(awaited_.at(key));
  heldBytes_ -= inner.held.size();
  awaited_.erase(key);
  if (inner.overflowed) lostUnderUnplaced_ = true;
  return std::move(inner.held);
}

void AwaitedFolders::seen(const std::string &key, const std::optional<std::string> &parent) {
  auto found = awaited_.find(key);
  if (found == awaited_.end()) return;
  heldBytes_ -= found->second.held.size();
  awaited_.erase(found);
  if (parent && state_.interest.isAtOrUnderRoot(*parent)) state_.flag(*parent);
}

// Nothing happened to it between its events and its removal but what the events between say (a
// move would be among them): they happened where it was removed from.
std::string AwaitedFolders::removed(const std::string &key, const std::string parent, std::string_view name) {
  auto found = awaited_.find(key);
  if (found == awaited_.end()) return {};
  Awaited awaited = std::move(found->second);
  heldBytes_ -= awaited.held.size();
  awaited_.erase(found);
  if (!state_.interest.isAtOrUnderRoot(parent)) return {};
  const std::string path = state_.made(parent, name);
  const MarkedFileSystem *fileSystem = state_.fileSystems.find(awaited.fsid);
  std::optional<KnownFolder> facts = fileSystem ? state_.factsOf(path, fileSystem->device) : std::nullopt;
  if (awaited.overflowed || lostUnderUnplaced_ || !facts) {
    state_.flag(parent);
    return {};
  }
  state_.folders.place(key, path, std::move(*facts));
  return std::move(awaited.held);
}

void AwaitedFolders::after(size_t read, uint64_t round) {
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    Awaited &awaited = it->second;
    // Awaited in this round, it waits for what the kernel held then; awaited before, for what
    // that round left unread.
    const size_t counted = awaited.round == round ? 0 : read;
    if (awaited.unread > counted) {
      awaited.unread -= counted;
      ++it;
      continue;
    }
    flagNear(awaited);
    heldBytes_ -= awaited.held.size();
    it = awaited_.erase(it);
  }
  if (awaited_.empty()) {
    madeInUnplaced_.clear();
    lostUnderUnplaced_ = false;
  }
}

void AwaitedFolders::flagNear(const Awaited &awaited) {
  if (awaited.lastPath.empty()) return marks_.flagRootsOn(awaited.fsid);
  if (state_.interest.isAtOrUnderRoot(parentOf(awaited.lastPath))) state_.flag(parentOf(awaited.lastPath));
}

void AwaitedFolders::clear() {
  awaited_.clear();
  madeInUnplaced_.clear();
  lostUnderUnplaced_ = false;
  heldBytes_ = 0;
}

}  // namespace fsevents
