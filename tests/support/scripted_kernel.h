// The real inotify kernel behind the events service, with a script on top for the faults a test
// cannot cause for real: records handed out before the real ones, folders it refuses to watch,
// reads held back.
#ifndef FSEVENTS_TESTS_SCRIPTED_KERNEL_H
#define FSEVENTS_TESTS_SCRIPTED_KERNEL_H

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "inotify_kernel.h"
#include "inotify_records.h"

namespace testing_support {

class ScriptedKernel final : public fsevents::InotifyKernel {
 public:
  int open() override;
  int addWatch(const std::string &path, int fd, uint32_t mask) override;
  void removeWatch(int wd) override;
  ssize_t read(void *buffer, size_t size) override;
  void close() override;

  // While held, the reader finds nothing and the real records wait in the kernel's queue.
  void hold(bool held);
  // Every later watch of `path` fails with `error`.
  void refuse(const std::string &path, int error);
  // Watches of `path` succeed again.
  void allow(const std::string &path);
  // The next watch of `path` waits in the watching thread (the service's) until release(), a
  // minute at most: work that holds the service thread up while records keep coming.
  void stall(const std::string &path);
  // Waits (a minute at most) until a stalled watch is waiting; false if none came.
  bool waitUntilStalled();
  void release();
  // One read's worth of records (none: nothing); the reader sees them at its next drain, which a
  // flush asks for.
  void inject(const std::vector<fsevents::Record> &records);
  // The descriptor the kernel last gave for `path`; throws std::out_of_range if none.
  int wdOf(const std::string &path);
  // One of the descriptors given so far, picked by `choice`, or 0 before any.
  int knownWd(size_t choice);

 private:
  std::mutex mutex_;
  std::map<std::string, int> refused_;
  std::vector<std::pair<std::string, int>> given_;  // in the order the kernel gave them
  std::deque<std::string> injected_;
  bool held_ = false;
  std::condition_variable stallChanged_;
  std::string stallPath_;
  bool stalled_ = false;
  bool released_ = false;
};

}  // namespace testing_support

#endif
