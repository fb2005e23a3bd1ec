#include "chunk_queue.h"

#include <algorithm>

namespace fsevents {

void ChunkQueue::pushRecords(const char *bytes, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes_ + size > maxBytes_) {
    // A worker this far behind has lost the thread anyway: drop what waits and say so, but keep
    // the drain ends, whose flush tickets someone is waiting on.
    chunks_.erase(std::remove_if(chunks_.begin(), chunks_.end(), [](const Chunk &c) { return c.kind == Chunk::kRecords; }),
                  chunks_.end());
    bytes_ = 0;
    if (chunks_.empty() || chunks_.back().kind != Chunk::kDropped) chunks_.push_back({Chunk::kDropped, {}, 0});
  }
  bytes_ += size;
  // No wake-up: the drain's end follows and wakes the worker once for all of the drain's reads.
  chunks_.push_back({Chunk::kRecords, std::string(bytes, size), 0});
}

void ChunkQueue::pushDrained(uint64_t ticket) { push({Chunk::kDrained, {}, ticket}); }

void ChunkQueue::pushMountsChanged() { push({Chunk::kMountsChanged, {}, 0}); }

void ChunkQueue::push(Chunk chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunks_.push_back(std::move(chunk));
  ready_.notify_one();
}

void ChunkQueue::poke() {
  std::lock_guard<std::mutex> lock(mutex_);
  poked_ = true;
  ready_.notify_one();
}

std::deque<Chunk> ChunkQueue::wait(std::optional<Clock::time_point> deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto woken = [this] { return poked_ || !chunks_.empty(); };
  if (deadline)
    ready_.wait_until(lock, *deadline, woken);
  else
    ready_.wait(lock, woken);
  poked_ = false;
  bytes_ = 0;
  std::deque<Chunk> taken;
  taken.swap(chunks_);
  return taken;
}

}  // namespace fsevents
