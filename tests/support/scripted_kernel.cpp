/*
 * Passes calls on to the real inotify kernel, but lets a test's script answer addWatch and read
 * first. One mutex guards the script's state and is let go before the real call, so the script can
 * change while the kernel works. A stall takes its calls in order: stall(), waitUntilStalled(),
 * release().
 */
#include "scripted_kernel.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace {

fsevents::InotifyKernel &real() { return fsevents::realInotifyKernel(); }

}  // namespace

int ScriptedKernel::open() { return real().open(); }

int ScriptedKernel::addWatch(const std::string &path, int fd, uint32_t mask) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stallPath_.empty() && path == stallPath_) {
      // Cleared at once, so one stall() holds up a single watch.
      stallPath_.clear();
      stalled_ = true;
      stallChanged_.notify_all();
      // Waiting lets go of the mutex, so a refusal set during the stall still counts below.
      stallChanged_.wait_for(lock, std::chrono::minutes(1), [&] { return released_; });
      stalled_ = false;
    }
    auto refused = refused_.find(path);
    if (refused != refused_.end()) return -refused->second;
  }
  int wd = real().addWatch(path, fd, mask);
  std::lock_guard<std::mutex> lock(mutex_);
  if (wd >= 0) given_.emplace_back(path, wd);
  return wd;
}

void ScriptedKernel::removeWatch(int wd) { real().removeWatch(wd); }

ssize_t ScriptedKernel::read(void *buffer, size_t size) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_) return -EAGAIN;
    // A batch goes out whole or stays queued: 64 bytes offered a 32-byte buffer wait, and the real
    // kernel is read instead.
    if (!injected_.empty() && injected_.front().size() <= size) {
      std::string bytes = std::move(injected_.front());
      injected_.pop_front();
      std::memcpy(buffer, bytes.data(), bytes.size());
      return static_cast<ssize_t>(bytes.size());
    }
  }
  return real().read(buffer, size);
}

void ScriptedKernel::close() { real().close(); }

void ScriptedKernel::hold(bool held) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = held;
}

void ScriptedKernel::stall(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  stallPath_ = path;
  // An earlier release() leaves this true, which would end the next stall immediately.
  released_ = false;
}

bool ScriptedKernel::waitUntilStalled() {
  std::unique_lock<std::mutex> lock(mutex_);
  return stallChanged_.wait_for(lock, std::chrono::minutes(1), [&] { return stalled_; });
}

void ScriptedKernel::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  stallChanged_.notify_all();
}

void ScriptedKernel::refuse(const std::string &path, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_[path] = error;
}

void ScriptedKernel::allow(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.erase(path);
}

void ScriptedKernel::inject(const std::vector<fsevents::Record> &records) {
  // An empty read would read as "nothing queued" and end the reader's drain early.
  if (records.empty()) return;
  std::string bytes;
  for (const fsevents::Record &record : records) fsevents::appendRecord(bytes, record);
  std::lock_guard<std::mutex> lock(mutex_);
  injected_.push_back(std::move(bytes));
}

int ScriptedKernel::wdOf(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Searched from the back, since a path watched twice has two entries, the newest last.
  auto last = std::find_if(given_.rbegin(), given_.rend(), [&](const auto &entry) { return entry.first == path; });
  if (last == given_.rend()) throw std::out_of_range("no watch for " + path);
  return last->second;
}

int ScriptedKernel::knownWd(size_t choice) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With three entries, choice 7 picks index 1; removeWatch drops no entry, so the descriptor may
  // be a removed one.
  return given_.empty() ? 0 : given_[choice % given_.size()].second;
}

}  // namespace testing_support
