#include "inotify_backlog.h"

#include <cstring>

namespace fsevents {
namespace {

// Reads repeat until the kernel's queue is dry, so this only bounds one read.
constexpr size_t kReadSize = 256 * 1024;
// Less room than this after what waits, and it is moved first: a read takes what room there is.
constexpr size_t kLeastRoom = kReadSize / 4;
// A buffer grown by a burst is given back once the burst has been handled.
constexpr size_t kKeptCapacity = 4 * kReadSize;

}  // namespace

InotifyBacklog::Pulled InotifyBacklog::pull() {
  Pulled pulled = Pulled::kNothing;
  for (;;) {
    makeRoomForARead();
    const ssize_t n = kernel_.read(bytes_.get() + end_, capacity_ - end_);
    if (n <= 0) break;
    if (end_ - begin_ + static_cast<size_t>(n) > maxBytes_) {
      begin_ = end_;
      pulled = Pulled::kDropped;
    } else if (pulled == Pulled::kNothing) {
      pulled = Pulled::kRecords;
    }
    end_ += static_cast<size_t>(n);
  }
  return pulled;
}

bool InotifyBacklog::next(Record &record) {
  if (nextRecord(bytes_.get(), end_, begin_, record)) return true;
  // Whole reads only: nothing is left behind a record that does not parse.
  begin_ = end_;
  return false;
}

void InotifyBacklog::makeRoomForARead() {
  const size_t waiting = end_ - begin_;
  if (waiting == 0) {
    begin_ = end_ = 0;
    if (capacity_ > kKeptCapacity) {
      bytes_.reset();
      capacity_ = 0;
    }
  }
  if (capacity_ - end_ >= kLeastRoom) return;
  // Moved into a buffer twice the size of what waits, so that each byte read is moved a bounded
  // number of times however long the backlog stays.
  const size_t needed = 2 * waiting + kReadSize;
  if (capacity_ >= needed) {
    std::memmove(bytes_.get(), bytes_.get() + begin_, waiting);
  } else {
    std::unique_ptr<char[]> grown(new char[needed]);
    if (waiting > 0) std::memcpy(grown.get(), bytes_.get() + begin_, waiting);
    bytes_ = std::move(grown);
    capacity_ = needed;
  }
  begin_ = 0;
  end_ = waiting;
}

}  // namespace fsevents
