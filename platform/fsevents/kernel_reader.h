// The reader thread: drains the kernel's queue as fast as it fills and does nothing else, so a
// slow consumer never makes the kernel drop records. It also notes changes of the mount table,
// which inotify does not report.
#ifndef FSEVENTS_STANDIN_KERNEL_READER_H
#define FSEVENTS_STANDIN_KERNEL_READER_H

#include <atomic>
#include <cstdint>
#include <thread>

#include "chunk_queue.h"
#include "kernel.h"

namespace fsevents {

class KernelReader {
 public:
  // Starts reading `fd` (from kernel.open()) into `queue`.
  KernelReader(Kernel &kernel, int fd, ChunkQueue &queue);
  // Stops the thread (woken through its eventfd at once) and joins it.
  ~KernelReader();
  KernelReader(const KernelReader &) = delete;
  KernelReader &operator=(const KernelReader &) = delete;

  // Asks for a drain now; its end is queued with this ticket (or a later one).
  void requestDrain(uint64_t ticket);

 private:
  void run();
  // Whether any records were read.
  bool drain(char *buffer);
  // Waits out one flood round, or less when woken.
  void rest();
  void wake();

  Kernel &kernel_;
  const int fd_;
  ChunkQueue &queue_;
  const int wakeFd_;
  const int mountsFd_;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> ticket_{0};
  std::thread thread_;
};

}  // namespace fsevents

#endif
