// What a small stream's control calls cost while another stream of the same process watches a
// large tree: a plain client of the FSEvents C functions, as a host program with one watcher per
// folder would be.
//   control_cost ROUNDS EMPTY TREE PROBE...
// Stream A watches TREE; its start is timed, then it counts as ready once a file written in each
// PROBE folder has reached its callback. Then, ROUNDS times, stream B on the folder EMPTY (outside
// TREE) is started and stopped, invalidated and released, each timed. Prints, in milliseconds:
//   a_start_ms X / a_ready_ms X / b_start_ms X... / b_invalidate_ms X... / a_invalidate_ms X
#include <CoreServices/CoreServices.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point began) {
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

constexpr const char *kProbeName = "zcontrolprobe";

// The probe files that stream A has not reported yet.
struct Probes {
  std::set<std::string> pending;
};

void noteProbes(ConstFSEventStreamRef, void *info, size_t count, void *paths, const FSEventStreamEventFlags[],
                const FSEventStreamEventId[]) {
  auto *probes = static_cast<Probes *>(info);
  char **names = static_cast<char **>(paths);
  for (size_t i = 0; i < count; ++i) probes->pending.erase(names[i]);
}

void ignoreEvents(ConstFSEventStreamRef, void *, size_t, void *, const FSEventStreamEventFlags[],
                  const FSEventStreamEventId[]) {}

FSEventStreamRef createStream(const std::string &folder, FSEventStreamCallback callback, void *info) {
  CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, folder.c_str(), kCFStringEncodingUTF8);
  const void *values[] = {path};
  CFArrayRef paths = CFArrayCreate(kCFAllocatorDefault, values, 1, &kCFTypeArrayCallBacks);
  FSEventStreamContext context = {0, info, nullptr, nullptr, nullptr};
  FSEventStreamRef stream =
      FSEventStreamCreate(kCFAllocatorDefault, callback, &context, paths, kFSEventStreamEventIdSinceNow, 0,
                          kFSEventStreamCreateFlagFileEvents | kFSEventStreamCreateFlagNoDefer);
  CFRelease(paths);
  CFRelease(path);
  FSEventStreamScheduleWithRunLoop(stream, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  return stream;
}

void startOrExit(FSEventStreamRef stream, const std::string &folder) {
  if (!FSEventStreamStart(stream)) {
    std::fprintf(stderr, "control_cost: FSEventStreamStart failed for %s\n", folder.c_str());
    std::exit(1);
  }
}

void endStream(FSEventStreamRef stream) {
  FSEventStreamStop(stream);
  FSEventStreamInvalidate(stream);
  FSEventStreamRelease(stream);
}

void writeProbe(const std::string &path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, "x", 1) != 1) std::perror(path.c_str());
  if (fd >= 0) close(fd);
}

// The probes are written again every 20 ms: a start may return before the whole tree is watched.
bool waitUntilReported(Probes &probes, const std::vector<std::string> &files, double boundSeconds) {
  const Clock::time_point began = Clock::now();
  while (!probes.pending.empty() && millisecondsSince(began) < boundSeconds * 1000) {
    for (const std::string &file : files)
      if (probes.pending.count(file)) writeProbe(file);
    const Clock::time_point step = Clock::now();
    while (!probes.pending.empty() && millisecondsSince(step) < 20) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, true);
  }
  return probes.pending.empty();
}

void printSamples(const char *name, const std::vector<double> &samples) {
  std::printf("%s", name);
  for (double sample : samples) std::printf(" %.3f", sample);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: control_cost ROUNDS EMPTY TREE PROBE...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const std::string empty = argv[2], tree = argv[3];
  Probes probes;
  std::vector<std::string> probeFiles;
  for (int i = 4; i < argc; ++i) probeFiles.push_back(std::string(argv[i]) + '/' + kProbeName);
  probes.pending.insert(probeFiles.begin(), probeFiles.end());

  FSEventStreamRef a = createStream(tree, noteProbes, &probes);
  Clock::time_point began = Clock::now();
  startOrExit(a, tree);
  printSamples("a_start_ms", {millisecondsSince(began)});
  if (!waitUntilReported(probes, probeFiles, 120)) {
    std::fprintf(stderr, "control_cost: stream A never reported its probes\n");
    return 1;
  }
  printSamples("a_ready_ms", {millisecondsSince(began)});

  std::vector<double> starts, invalidations;
  for (int round = 0; round < rounds; ++round) {
    FSEventStreamRef b = createStream(empty, ignoreEvents, nullptr);
    began = Clock::now();
    startOrExit(b, empty);
    starts.push_back(millisecondsSince(began));
    began = Clock::now();
    endStream(b);
    invalidations.push_back(millisecondsSince(began));
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
  }
  printSamples("b_start_ms", starts);
  printSamples("b_invalidate_ms", invalidations);

  began = Clock::now();
  endStream(a);
  printSamples("a_invalidate_ms", {millisecondsSince(began)});
  for (const std::string &file : probeFiles) unlink(file.c_str());
  return 0;
}
