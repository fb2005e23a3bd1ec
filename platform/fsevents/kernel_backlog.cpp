/*
 * Drains the kernel into a queue of byte chunks and hands their records back one at a time, in
 * order. A chunk counts in full towards the bound until its last record is taken.
 */
#include "kernel_backlog.h"

namespace fsevents {
namespace {

// Reads repeat until the kernel's queue is dry, so this only bounds one read.
constexpr size_t kReadSize = 256 * 1024;

}  // namespace

KernelBacklog::Pulled KernelBacklog::pull() {
  Pulled pulled = Pulled::kNothing;
  if (!buffer_) buffer_.reset(new char[kReadSize]);
  for (;;) {
    const ssize_t n = kernel_.read(buffer_.get(), kReadSize);
    if (n <= 0) break;
    std::string chunk(buffer_.get(), static_cast<size_t>(n));
    // The new chunk is kept after the older ones are let go, so kDropped can still leave records
    // to read.
    if (bytes_ + chunk.size() > maxBytes_) {
      chunks_.clear();
      offset_ = 0;
      bytes_ = 0;
      pulled = Pulled::kDropped;
    } else if (pulled == Pulled::kNothing) {
      pulled = Pulled::kRecords;
    }
    bytes_ += chunk.size();
    chunks_.push_back(std::move(chunk));
  }
  return pulled;
}

bool KernelBacklog::next(Record &record) {
  while (!chunks_.empty()) {
    const std::string &front = chunks_.front();
    if (nextRecord(front.data(), front.size(), offset_, record)) return true;
    bytes_ -= front.size();
    chunks_.pop_front();
    offset_ = 0;
  }
  return false;
}

}  // namespace fsevents
