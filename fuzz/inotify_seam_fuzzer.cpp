// Records of any kind fed to a running stream through the kernel seam: any watch descriptor (the
// stream's own or unknown), any mask, any cookie, names a kernel could give. Whatever the records:
// no crash, every flush returns, every path handed to the callback is a string, and each batch's
// paths are freed after its callback.
#include <CoreServices/CoreServices.h>
#include <standin/cf_live_objects.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz_checks.h"
#include "fuzz_input.h"
#include "inotify_kernel.h"
#include "inotify_records.h"
#include "scripted_kernel.h"

namespace {

namespace fs = std::filesystem;
using fuzzing::FuzzInput;
using fuzzing::require;

// Single path components, as the kernel names entries: never empty for a child, never a slash.
const char *const kNames[] = {"", "a", "b", "x", "y", "a b", "\xC3\xA9"};

struct Session {
  testing_support::ScriptedKernel kernel;
  fs::path root;
  FSEventStreamRef stream = nullptr;
  CFIndex liveAtStart = 0;
};

void readEvents(ConstFSEventStreamRef, void *, size_t count, void *paths, const FSEventStreamEventFlags[],
                const FSEventStreamEventId[]) {
  auto array = static_cast<CFArrayRef>(paths);
  require(CFArrayGetCount(array) == static_cast<CFIndex>(count), "one path for every event");
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    require(CFGetTypeID(CFArrayGetValueAtIndex(array, i)) == CFStringGetTypeID(), "every path is a string");
}

void endSession();

// Made once for the whole run: a small real tree and a started stream on it, both taken down
// when the run ends.
Session &session() {
  static Session *made = [] {
    auto *s = new Session;
    char pattern[] = "/tmp/fsevents-fuzz-XXXXXX";
    s->root = fs::canonical(mkdtemp(pattern));
    fs::create_directories(s->root / "a" / "b");
    require(fsevents::useInotifyKernel(&s->kernel), "the seam takes the fuzzer's kernel");
    // The records are inotify's: the root must be watched through it, where fanotify could be had.
    setenv("FSEVENTS_BACKEND", "inotify", 1);
    CFStringRef path = CFStringCreateWithCString(nullptr, s->root.c_str(), kCFStringEncodingUTF8);
    CFArrayRef paths = CFArrayCreate(nullptr, reinterpret_cast<const void **>(&path), 1, &kCFTypeArrayCallBacks);
    FSEventStreamContext context{0, s, nullptr, nullptr, nullptr};
    s->stream = FSEventStreamCreate(nullptr, readEvents, &context, paths, kFSEventStreamEventIdSinceNow, 0.0,
                                    kFSEventStreamCreateFlagUseCFTypes | kFSEventStreamCreateFlagFileEvents);
    CFRelease(paths);
    CFRelease(path);
    FSEventStreamScheduleWithRunLoop(s->stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    require(FSEventStreamStart(s->stream), "the stream starts");
    s->liveAtStart = CFStandInLiveObjectCount();
    std::atexit(endSession);
    return s;
  }();
  return *made;
}

void endSession() {
  Session &s = session();
  FSEventStreamStop(s.stream);
  FSEventStreamInvalidate(s.stream);
  FSEventStreamRelease(s.stream);
  fsevents::useInotifyKernel(nullptr);
  std::error_code ignored;
  fs::remove_all(s.root, ignored);
}

std::vector<fsevents::Record> recordsFrom(FuzzInput &input, testing_support::ScriptedKernel &kernel) {
  std::vector<fsevents::Record> records;
  for (int i = 0, count = input.byte() % 8; i < count; ++i) {
    uint8_t wdChoice = input.byte();
    int wd = wdChoice < 200 ? kernel.knownWd(wdChoice) : static_cast<int>(input.u32());
    uint32_t mask = input.u32();
    uint32_t cookie = input.byte();
    const char *name = kNames[input.byte() % (sizeof kNames / sizeof kNames[0])];
    records.push_back({wd, mask, cookie, name});
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Session &s = session();
  FuzzInput input(data, size);
  s.kernel.inject(recordsFrom(input, s.kernel));
  // Delivers on this thread, before returning, everything the reader was handed.
  FSEventStreamFlushSync(s.stream);
  require(CFStandInLiveObjectCount() == s.liveAtStart, "each batch is freed after its callback");
  return 0;
}
