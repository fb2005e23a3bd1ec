// Empties the kernel's queue into the backlog on a thread of its own while the service thread is
// held up: by a long run of records to handle, by work that can wait (listing folders, typing
// items, handing batches to run loops and the store), by a slow file system or by the scheduler.
// The service thread still reads the kernel itself whenever it is free, so a record after a quiet
// spell costs no hand-over between threads; this one reads only what is still queued a rest after
// the kernel said it had records.
#ifndef FSEVENTS_STANDIN_INOTIFY_READER_H
#define FSEVENTS_STANDIN_INOTIFY_READER_H

#include <functional>
#include <thread>

#include "inotify_backlog.h"
#include "wake_event.h"

namespace fsevents {

class InotifyReader {
 public:
  // `arrived` is called on the reader's thread after it moved records into `backlog`.
  InotifyReader(InotifyBacklog &backlog, int kernelFd, std::function<void()> arrived);
  ~InotifyReader();
  InotifyReader(const InotifyReader &) = delete;
  InotifyReader &operator=(const InotifyReader &) = delete;

 private:
  void run();
  // Waits `milliseconds` (-1: until stopped) for the kernel's descriptor, or only for the stop
  // when `kernelToo` is false; false once stopped.
  bool wait(int milliseconds, bool kernelToo, bool &readable);

  InotifyBacklog &backlog_;
  const int kernelFd_;
  WakeEvent stop_;
  const std::function<void()> arrived_;
  std::thread thread_;
};

}  // namespace fsevents

#endif
