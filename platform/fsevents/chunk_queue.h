// What the reader hands to the worker: raw record bytes in kernel order, the end of each drain
// (with the flush ticket it answers), a marker where bytes were dropped for room, and a marker
// where the mount table changed.
#ifndef FSEVENTS_STANDIN_CHUNK_QUEUE_H
#define FSEVENTS_STANDIN_CHUNK_QUEUE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace fsevents {

using Clock = std::chrono::steady_clock;

struct Chunk {
  enum Kind { kRecords, kDrained, kDropped, kMountsChanged } kind;
  std::string bytes;
  // kDrained: every flush ticket up to this one was asked before the drain began.
  uint64_t ticket = 0;
};

class ChunkQueue {
 public:
  explicit ChunkQueue(size_t maxBytes) : maxBytes_(maxBytes) {}

  // Records wait for the end of their drain (pushDrained) before the worker is woken.
  void pushRecords(const char *bytes, size_t size);
  void pushDrained(uint64_t ticket);
  void pushMountsChanged();
  // Ends the current wait early, so the worker looks at its timers and requests again.
  void poke();
  // Everything queued, once something is queued, a poke came or the deadline passed.
  std::deque<Chunk> wait(std::optional<Clock::time_point> deadline);

 private:
  void push(Chunk chunk);

  const size_t maxBytes_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> chunks_;
  size_t bytes_ = 0;
  bool poked_ = false;
};

}  // namespace fsevents

#endif
