#include "recordings.h"

#include <algorithm>

#include "devices.h"
#include "event_ids.h"
#include "journal.h"
#include "paths.h"
#include "stream.h"

namespace fsevents {
namespace {

// How often the store is told that every change so far was handed to it: a process killed
// later leaves a recording that ends there.
constexpr auto kBeatEvery = std::chrono::seconds(2);

}  // namespace

void Recordings::recordChange(dev_t device, const std::string &path, FSEventStreamEventFlags flags, uint64_t inode,
                              FSEventStreamEventId id) {
  const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
  Journal::instance().record(device, id, now, path, flags, inode);
  if (store_) store_->record({id, device, path, flags, now, inode});
}

void Recordings::recordFault(const std::string &folder, FSEventStreamEventFlags flags) {
  recordChange(deviceOf(folder), folder, flags, 0, nextEventId());
}

void Recordings::beginRecording(const WatchedRoot &root) {
  if (!store_) return;
  std::vector<std::string> exclusions = root.exclusions;
  // A device stream does not descend into the file systems mounted below its root.
  if (root.device)
    for (const std::string &point : mountPoints_)
      if (isStrictlyUnder(point, root.path)) exclusions.push_back(point);
  store_->beginRecording(root.path, exclusions);
  recorded_.push_back({root, std::move(exclusions)});
}

void Recordings::endRecording(const WatchedRoot &root) {
  auto found = std::find_if(recorded_.begin(), recorded_.end(), [&](const Recorded &r) { return r.root == root; });
  if (found == recorded_.end()) return;
  store_->endRecording(found->root.path, found->exclusions);
  recorded_.erase(found);
}

void Recordings::letGo(const WatchedRoot &root, std::function<void()> unwatch) {
  if (!store_) {
    unwatch();
    return;
  }
  lingering_.push_back(root);
  store_->snapshot(root.path, [this, root, unwatch] {
    loop_.postTask([this, root, unwatch] {
      lingering_.erase(std::find(lingering_.begin(), lingering_.end(), root));
      unwatch();
    });
  });
}

void Recordings::snapshotRoots(const Stream &stream) {
  if (!store_) return;
  for (const std::string &root : stream.scope().roots) store_->snapshot(root);
}

// Each recorded root is snapshotted while it is still recorded, and the store told that
// everything so far was handed over; the recordings end where the process does.
void Recordings::snapshotForExit(const std::shared_ptr<Command> &command) {
  if (!store_ || recorded_.empty()) {
    command->answer.give(true);
    return;
  }
  auto left = std::make_shared<size_t>(recorded_.size());
  for (const Recorded &recorded : recorded_)
    store_->snapshot(recorded.root.path, [this, command, left] {
      loop_.postTask([this, command, left] {
        if (--*left != 0) return;
        store_->heartbeat();
        store_->whenWritten([command] { command->answer.give(true); });
      });
    });
}

void Recordings::beat() {
  const ServiceClock::time_point now = loop_.now();
  if (recorded_.empty() || now < nextBeat_) return;
  store_->heartbeat();
  nextBeat_ = now + kBeatEvery;
}

std::optional<ServiceClock::time_point> Recordings::nextBeat() const {
  if (recorded_.empty()) return std::nullopt;
  return nextBeat_;
}

}  // namespace fsevents
