// The event store's costs, as a plain timed program (never part of the test run):
//   changes recorded per second, and what handing them over costs the service thread;
//   a replay plan over 100,000 stored events, and a stream given them, until its HistoryDone;
//   a stream replaying 300,000 stored changes, more than a stream holds for a client at once: its
//   peak memory above the process's before it, and whether every change came, in id order;
//   a snapshot of a 50,000-folder tree, beside the time inotify takes to watch that tree, and a
//   stream's Stop and release on that tree (its snapshot) beside its Start (its watching).
// Usage: store_bench [work folder]   (default: a new folder under /tmp)
#include <CoreServices/CoreServices.h>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "event_ids.h"
#include "event_store.h"
#include "tree_snapshot.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The whole replay, page after page.
fsevents::ReplayPlan planOf(fsevents::EventStore &store, const std::string &root, FSEventStreamEventId since) {
  auto page = [](const std::function<void(std::function<void(fsevents::ReplayPlan)>)> &ask) {
    std::promise<fsevents::ReplayPlan> promise;
    std::future<fsevents::ReplayPlan> planned = promise.get_future();
    ask([&](fsevents::ReplayPlan plan) { promise.set_value(std::move(plan)); });
    return planned.get();
  };
  fsevents::ReplayPlan whole = page([&](auto done) { store.planReplay({{root}, {}, since}, std::move(done)); });
  for (std::shared_ptr<fsevents::ReplayCursor> rest = std::move(whole.rest); rest;) {
    fsevents::ReplayPlan next = page([&](auto done) { store.continueReplay(std::move(rest), std::move(done)); });
    whole.events.insert(whole.events.end(), next.events.begin(), next.events.end());
    rest = std::move(next.rest);
  }
  return whole;
}

// Lists every folder and adds a watch to it, as the inotify service does when it starts.
double watchTree(const std::string &root) {
  const int fd = inotify_init1(IN_CLOEXEC);
  const auto start = Clock::now();
  std::vector<std::string> pending{root};
  size_t watched = 0;
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    if (inotify_add_watch(fd, folder.c_str(), IN_ALL_EVENTS | IN_ONLYDIR) >= 0) ++watched;
    DIR *dir = opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat status {};
      const std::string path = folder + "/" + name;
      if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) pending.push_back(path);
    }
    closedir(dir);
  }
  const double seconds = secondsSince(start);
  close(fd);
  if (watched < 50000) std::printf("  (only %zu folders could be watched: the watch limit)\n", watched);
  return seconds;
}

// A stream on one folder, its events counted on this thread's run loop.
class TimedStream {
 public:
  TimedStream(const std::string &folder, FSEventStreamEventId since) {
    FSEventStreamContext context{0, this, nullptr, nullptr, nullptr};
    CFStringRef path = CFStringCreateWithCString(nullptr, folder.c_str(), kCFStringEncodingUTF8);
    CFArrayRef paths = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&path), 1, &kCFTypeArrayCallBacks);
    stream_ = FSEventStreamCreate(nullptr, callback, &context, paths, since, 0.0, kFSEventStreamCreateFlagFileEvents);
    CFRelease(paths);
    CFRelease(path);
    FSEventStreamScheduleWithRunLoop(stream_, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  }
  // Seconds.
  double start() {
    const auto began = Clock::now();
    if (!FSEventStreamStart(stream_)) std::printf("  (the stream did not start)\n");
    return secondsSince(began);
  }
  // Whether every id came after the one before it, HistoryDone's included.
  bool inIdOrder() const { return inOrder_; }
  // Turns the run loop until HistoryDone; how many events came before it.
  size_t runUntilHistoryDone() {
    while (!done_) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
    return events_;
  }
  double stopAndRelease() {
    const auto began = Clock::now();
    FSEventStreamStop(stream_);
    FSEventStreamInvalidate(stream_);
    FSEventStreamRelease(stream_);
    return secondsSince(began);
  }

 private:
  static void callback(ConstFSEventStreamRef, void *info, size_t count, void *, const FSEventStreamEventFlags flags[],
                       const FSEventStreamEventId ids[]) {
    auto *self = static_cast<TimedStream *>(info);
    for (size_t i = 0; i < count && !self->done_; ++i) {
      if (ids[i] <= self->lastId_) self->inOrder_ = false;
      self->lastId_ = ids[i];
      if (flags[i] & kFSEventStreamEventFlagHistoryDone) self->done_ = true;
      else ++self->events_;
    }
  }
  FSEventStreamRef stream_;
  size_t events_ = 0;
  bool done_ = false;
  FSEventStreamEventId lastId_ = 0;
  bool inOrder_ = true;
};

// Kilobytes of the process's resident memory: now (VmRSS) or at its peak (VmHWM).
long residentKb(const std::string &field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Stored changes of distinct files, each with a fresh id.
void recordChanges(fsevents::EventStore &store, const fs::path &tree, dev_t device, int count, const std::string &prefix) {
  for (int i = 0; i < count; ++i)
    store.record({fsevents::nextEventId(), device, (tree / ("d" + std::to_string(i % 100)) / (prefix + std::to_string(i))).string(),
                  kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, CFAbsoluteTimeGetCurrent(),
                  static_cast<uint64_t>(i + 1000)});
  store.flush();
}

// A replay longer than what a stream holds for its client: the peak memory it costs, beside the
// process's memory before it (the peak is reset first: /proc/self/clear_refs).
void benchLongReplay(const fs::path &work, dev_t device) {
  constexpr int kLong = 300000;
  const fs::path tree = work / "long", storeFolder = work / "long-store";
  fs::create_directories(tree);
  auto store = std::make_unique<fsevents::EventStore>(storeFolder.string());
  store->beginRecording(tree.string(), {});
  store->flush();
  const FSEventStreamEventId before = fsevents::currentEventId();
  recordChanges(*store, tree, device, kLong, "long-file-");
  store.reset();
  setenv("FSEVENTS_STORE", storeFolder.c_str(), 1);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long base = residentKb("VmRSS");
  const auto start = Clock::now();
  TimedStream replay(tree.string(), before);
  replay.start();
  const size_t delivered = replay.runUntilHistoryDone();
  const double seconds = secondsSince(start);
  std::printf("a stream replaying %d stored changes: %zu events delivered, %s, then HistoryDone, %.3f s; peak memory "
              "%ld kB above the %ld kB before it\n",
              kLong, delivered, replay.inIdOrder() ? "in id order" : "NOT in id order", seconds,
              residentKb("VmHWM") - base, base);
  replay.stopAndRelease();
}

}  // namespace

int main(int argc, char **argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / ("store-bench-" + std::to_string(getpid()));
  const fs::path tree = work / "tree", storeFolder = work / "store";
  fs::create_directories(tree);
  struct stat status {};
  stat(tree.c_str(), &status);
  constexpr int kChanges = 100000;

  auto store = std::make_unique<fsevents::EventStore>(storeFolder.string());
  store->beginRecording(tree.string(), {});
  store->flush();
  const FSEventStreamEventId before = fsevents::currentEventId();
  std::vector<fsevents::StoredChange> changes;
  changes.reserve(kChanges);
  for (int i = 0; i < kChanges; ++i)
    changes.push_back({fsevents::nextEventId(), status.st_dev, (tree / ("d" + std::to_string(i % 100)) / ("file" + std::to_string(i))).string(),
                       kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile, CFAbsoluteTimeGetCurrent(),
                       static_cast<uint64_t>(i + 1000)});
  auto start = Clock::now();
  for (fsevents::StoredChange &change : changes) store->record(std::move(change));
  const double handOver = secondsSince(start);
  store->flush();
  const double written = secondsSince(start);
  std::printf("record %d changes: %.0f changes/s written (%.3f s); handing them over: %.0f ns each on the service thread\n",
              kChanges, kChanges / written, written, handOver * 1e9 / kChanges);

  start = Clock::now();
  const fsevents::ReplayPlan plan = planOf(*store, tree.string(), before);
  std::printf("replay plan of %zu stored events: %.3f s (target: at most 2 s)\n", plan.events.size(), secondsSince(start));
  store.reset();
  // The events service with the same store: a stream from before them.
  setenv("FSEVENTS_STORE", storeFolder.c_str(), 1);
  {
    start = Clock::now();
    TimedStream replay(tree.string(), before);
    replay.start();
    const size_t delivered = replay.runUntilHistoryDone();
    std::printf("a stream replaying them: %zu events delivered, then HistoryDone, %.3f s after its Start began "
                "(target: at most 2 s)\n",
                delivered, secondsSince(start));
    replay.stopAndRelease();
  }

  benchLongReplay(work, status.st_dev);

  const fs::path folders = work / "folders";
  for (int i = 0; i < 500; ++i)
    for (int j = 0; j < 100; ++j) fs::create_directories(folders / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
  const double watch = watchTree(folders.string());
  start = Clock::now();
  const std::vector<fsevents::TreeEntry> entries = fsevents::walkTree(folders.string(), folders.string());
  const double walk = secondsSince(start);
  store = std::make_unique<fsevents::EventStore>(storeFolder.string());
  start = Clock::now();
  store->snapshot(folders.string());
  store.reset();  // waits for the snapshot to be written
  const double snapshot = secondsSince(start);
  std::printf("snapshot of %zu folders: %.3f s (walk alone %.3f s); inotify watching the same tree: %.3f s\n",
              entries.size(), snapshot, walk, watch);
  store.reset();
  {
    TimedStream stream(folders.string(), kFSEventStreamEventIdSinceNow);
    const double started = stream.start();
    const double stopped = stream.stopAndRelease();
    std::printf("a stream on them: Start (watching) %.3f s; Stop, Invalidate, Release (the snapshot) %.3f s "
                "(target: at most the Start)\n",
                started, stopped);
  }
  fs::remove_all(work);
  return 0;
}
