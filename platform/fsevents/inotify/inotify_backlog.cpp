#include "inotify_backlog.h"

#include <cstring>

namespace fsevents {
namespace {

// Reads repeat until the kernel's queue is dry, so this only bounds one read (some 6,000 records).
constexpr size_t kReadSize = 256 * 1024;
// Reads are packed into chunks as large, so a trickle read while the service is held up costs its
// bytes, not a chunk per read.
constexpr size_t kChunkSize = kReadSize;
// Chunks kept after a burst, resident: with the read buffer, less than a megabyte.
constexpr size_t kSpareChunks = 2;

}  // namespace

InotifyBacklog::InotifyBacklog(InotifyKernel &kernel, size_t maxBytes) : kernel_(kernel), maxBytes_(maxBytes) {}

InotifyBacklog::~InotifyBacklog() = default;

InotifyBacklog::Pulled InotifyBacklog::pull() {
  std::lock_guard<std::mutex> reading(readMutex_);
  if (!readBuffer_) readBuffer_.reset(new char[kReadSize]);
  Pulled pulled = Pulled::kNothing;
  for (;;) {
    const ssize_t n = kernel_.read(readBuffer_.get(), kReadSize);
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (queuedBytes_ + static_cast<size_t>(n) > maxBytes_) {
      dropQueued();
      pulled = Pulled::kDropped;
    } else if (pulled == Pulled::kNothing) {
      pulled = Pulled::kRecords;
    }
    append(readBuffer_.get(), static_cast<size_t>(n));
  }
  return pulled;
}

InotifyBacklog::Taken InotifyBacklog::take(Record &record) {
  for (;;) {
    if (current_.bytes && nextRecord(current_.bytes.get(), current_.size, current_.begin, record))
      return Taken::kRecord;
    // Whole reads only: nothing is left behind a record that does not parse.
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (current_.bytes) recycle(std::move(current_.bytes));
    current_ = Chunk();
    if (queued_.empty()) return Taken::kNothing;
    current_ = std::move(queued_.front());
    queued_.pop_front();
    queuedBytes_ -= current_.size;
    if (current_.loss) {
      current_.loss = false;
      return Taken::kLoss;
    }
  }
}

bool InotifyBacklog::waiting() const {
  if (current_.bytes && current_.begin < current_.size) return true;
  std::lock_guard<std::mutex> lock(queueMutex_);
  return !queued_.empty();
}

void InotifyBacklog::append(const char *bytes, size_t size) {
  if (queued_.empty() || queued_.back().size + size > kChunkSize) {
    Chunk chunk;
    chunk.bytes = spareBytes();
    queued_.push_back(std::move(chunk));
  }
  Chunk &tail = queued_.back();
  std::memcpy(tail.bytes.get() + tail.size, bytes, size);
  tail.size += size;
  queuedBytes_ += size;
}

void InotifyBacklog::dropQueued() {
  for (Chunk &chunk : queued_) recycle(std::move(chunk.bytes));
  queued_.clear();
  queuedBytes_ = 0;
  // The marker stands where the records were; what comes next goes after it.
  Chunk marker;
  marker.bytes = spareBytes();
  marker.loss = true;
  queued_.push_back(std::move(marker));
}

std::unique_ptr<char[]> InotifyBacklog::spareBytes() {
  if (spare_.empty()) return std::unique_ptr<char[]>(new char[kChunkSize]);
  std::unique_ptr<char[]> bytes = std::move(spare_.back());
  spare_.pop_back();
  return bytes;
}

void InotifyBacklog::recycle(std::unique_ptr<char[]> bytes) {
  if (spare_.size() < kSpareChunks) spare_.push_back(std::move(bytes));
}

}  // namespace fsevents
