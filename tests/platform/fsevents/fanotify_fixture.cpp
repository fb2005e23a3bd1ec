/*
 * Drives a fanotify source against real folders and checks what it reports. A test changes files,
 * then drains the source in a loop; the source reads through a kernel wrapper that puts injected
 * bytes ahead of real events, and its reports pile up in a recording sink that the wait helpers
 * search. The sink's record is never cleared here, so a wait can be met by something reported
 * earlier. Set-up must open the source before anything drains it.
 */
#include "fanotify_fixture.h"

#include <linux/fanotify.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "fanotify_probe.h"
#include "wait_for.h"

namespace fsevents_tests {

void appendTo(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::app) << text; }

// Uses lstat, so a symlink gives its own inode rather than its target's. A path that cannot be
// read gives 0.
uint64_t inodeOf(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Follows symlinks, unlike inodeOf, so a link gives the device its target is on.
dev_t deviceOf(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

std::vector<fsevents::Change> RecordingSink::changesOf(const std::string &path) const {
  std::vector<fsevents::Change> changes;
  for (const Told &told : told_)
    if (told.kind == Told::kChange && told.change.path == path) changes.push_back(told.change);
  return changes;
}

// The flags must be present in a single change, not spread over several. With flags 0 the test
// holds for any change of the path.
bool RecordingSink::has(const std::string &path, FSEventStreamEventFlags flags) const {
  for (const fsevents::Change &change : changesOf(path))
    if ((change.flags & flags) == flags) return true;
  return false;
}

bool RecordingSink::toldOf(Told::Kind kind, const std::string &path) const {
  for (const Told &told : told_)
    if (told.kind == kind && told.path == path) return true;
  return false;
}

bool RecordingSink::lostWith(FSEventStreamEventFlags dropFlag) const {
  for (const Told &told : told_)
    if (told.kind == Told::kLost && told.dropFlag == dropFlag) return true;
  return false;
}

bool RecordingSink::mentionsUnder(const std::string &folder) const {
  for (const Told &told : told_) {
    const std::string &path = told.change.path;
    // The character after the prefix must end a path component: for folder "/t/a", "/t/a/x" has
    // '/' at index 4 and counts, while "/t/ab" has 'b' there and does not.
    if (told.kind == Told::kChange && path.compare(0, folder.size(), folder) == 0 &&
        (path.size() == folder.size() || path[folder.size()] == '/'))
      return true;
  }
  return false;
}

std::string RecordingSink::describe() const {
  std::ostringstream text;
  // Indexed by Told::Kind, so the order must match that enum.
  static const char *const kKinds[] = {"changed", "mustRescan", "rootChanged", "lost"};
  for (const Told &told : told_) {
    text << "\n  " << kKinds[told.kind] << ' ';
    if (told.kind == Told::kChange)
      text << told.change.path << " flags=0x" << std::hex << told.change.flags << std::dec
           << " inode=" << told.change.inode << " pid=" << told.change.pid;
    else if (told.kind == Told::kLost)
      text << "0x" << std::hex << told.dropFlag << std::dec;
    else
      text << told.path;
  }
  return text.str();
}

int SplicingKernel::markFileSystem(const std::string &path) {
  // Recorded before the call, so marks that fail are listed too.
  marked_.push_back(path);
  return real_->markFileSystem(path);
}

int SplicingKernel::unmarkFileSystem(const std::string &path) {
  unmarked_.push_back(path);
  return real_->unmarkFileSystem(path);
}

ssize_t SplicingKernel::read(void *buffer, size_t size) {
  if (!injected_.empty()) {
    std::string bytes = std::move(injected_.front());
    injected_.pop_front();
    // An empty string is what pause() queues; it is used up by this one read.
    if (bytes.empty()) return -EAGAIN;
    // The string has already left the queue, so bytes beyond the caller's size are not handed out
    // later.
    const size_t n = std::min(size, bytes.size());
    std::memcpy(buffer, bytes.data(), n);
    return static_cast<ssize_t>(n);
  }
  if (held_) return -EAGAIN;
  return real_->read(buffer, size);
}

size_t SplicingKernel::queued() {
  // Real bytes are counted even while held, when read() gives none of them.
  size_t bytes = real_->queued();
  for (const std::string &injected : injected_) bytes += injected.size();
  return bytes;
}

std::vector<std::string> SplicingKernel::takeQueued() {
  std::vector<std::string> events;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    // Reads the real group directly, so neither a hold nor injected bytes affect it.
    ssize_t n = real_->read(buffer.data(), buffer.size());
    if (n <= 0) return events;
    for (size_t at = 0; at + sizeof(fanotify_event_metadata) <= static_cast<size_t>(n);) {
      fanotify_event_metadata metadata;
      std::memcpy(&metadata, buffer.data() + at, sizeof metadata);
      // Other processes' changes elsewhere on the file system (tests running beside this one)
      // are left out: a test splices its own changes, and theirs would bring their own timing.
      if (metadata.pid == getpid()) events.push_back(buffer.substr(at, metadata.event_len));
      at += metadata.event_len;
    }
  }
}

PrivateTmpfs::PrivateTmpfs(std::string at) : at_(std::move(at)) {
  mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
}

PrivateTmpfs::~PrivateTmpfs() {
  // Detaching lazily lets the unmount succeed while files on it are still open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}

void FanotifyTest::SetUp() {
  root_ = dir_.path().string();
  const fsevents::FanotifyFitness fitness = fsevents::probeFanotify(root_);
  if (!fitness.usable) GTEST_SKIP() << "fanotify cannot be used here: " << fitness.reason;
  ASSERT_EQ(source_.open(), 0);
}

bool FanotifyTest::drainUntil(const std::function<bool()> &done) {
  return testing_support::waitFor(done, [this] {
    pollfd ready{source_.fd(), POLLIN, 0};
    // The 10 ms limit matters because injected bytes do not make the descriptor readable; the
    // drain runs whether or not poll sees anything.
    poll(&ready, 1, 10);
    source_.drain();
  });
}

testing::AssertionResult FanotifyTest::waitFor(const std::string &path, FSEventStreamEventFlags flags) {
  if (drainUntil([&] { return sink_.has(path, flags); })) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "no change of " << path << " with flags 0x" << std::hex << flags
                                     << "; told:" << sink_.describe();
}

testing::AssertionResult FanotifyTest::settle(const std::string &folder) {
  // The counter gives each call a new name, so an earlier marker's recorded creation cannot
  // satisfy this wait.
  const std::string marker = folder + "/settled-" + std::to_string(++settled_);
  std::ofstream{marker};
  return waitFor(marker, kFSEventStreamEventFlagItemCreated);
}

}  // namespace fsevents_tests
