// The soak: several processes make random changes under one watched folder for minutes (SOAK_SECONDS,
// default 60), then the tally: every change each process logged must have been delivered (an event
// at its path) or covered (a MustScanSubDirs event for the path or a folder above it).
// `make soak` runs it; it is no part of the test run.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fsevents_fixture.h"
#include "host/loader.h"
#include "soak_worker.h"
#include "temp_dir.h"

namespace fsevents_test {
namespace {

namespace fs = std::filesystem;

// Both ends of the run use this count: the loop that starts the workers and the one that reads
// logs log0 to log3.
constexpr int kWorkers = 4;
constexpr std::int64_t kMustScanSubDirs = 0x01;

// Text that atoi cannot read gives 0: the workers then make no step, and the test fails for want
// of changes.
int SoakSeconds() {
  const char *seconds = std::getenv("SOAK_SECONDS");
  return seconds ? std::atoi(seconds) : 60;
}

// Runs this same program again, with the six arguments that main takes as a worker's. The exec
// gives the worker a fresh process, without the test's run loop or watcher.
pid_t StartWorker(const fs::path &folder, const fs::path &log, int seconds, int seed) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string secondsText = std::to_string(seconds), seedText = std::to_string(seed);
    execl("/proc/self/exe", "soak-worker", "--worker", folder.c_str(), log.c_str(), secondsText.c_str(),
          seedText.c_str(), static_cast<char *>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers copied from the test process,
    // and 127 fails the parent's check of the status.
    _exit(127);
  }
  return pid;
}

// Every path a worker's log says it changed.
std::vector<std::string> ChangedPaths(const fs::path &log) {
  std::vector<std::string> paths;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string change, path;
    // The kind of change is read and dropped; each further word is a path, so "renamed a b" yields
    // both a and b. Paths must hold no white space.
    fields >> change;
    while (fields >> path) paths.push_back(path);
  }
  return paths;
}

struct Tally {
  size_t changes = 0, delivered = 0, covered = 0;
  std::vector<std::string> lost;
};

// Matches by path, not by occurrence: two changes logged at one path both count as delivered after
// a single event there.
Tally Count(const std::vector<std::string> &changed, const EventLog &log) {
  std::set<std::string> seen, rescanned;
  for (const DeliveredEvent &event : log.events()) {
    if (!event.path) continue;
    seen.insert(*event.path);
    if (event.flags & kMustScanSubDirs) rescanned.insert(*event.path);
  }
  auto coveredByRescan = [&](const std::string &path) {
    // The added slash keeps a rescan of /w/n1 from covering /w/n12, while /w/n1/n2 is covered.
    for (const std::string &folder : rescanned)
      if (path == folder || path.rfind(folder + "/", 0) == 0) return true;
    return false;
  };
  Tally tally;
  for (const std::string &path : changed) {
    ++tally.changes;
    if (seen.count(path)) ++tally.delivered;
    else if (coveredByRescan(path)) ++tally.covered;
    else tally.lost.push_back(path);
  }
  return tally;
}

using Soak = FSEventsTQWTest;

TEST_F(Soak, EveryChangeFromSeveralProcessesIsDeliveredOrCoveredByARescan) {
  testing_support::TempDir watched, logs;
  // Started before the first worker, so that no logged change comes before the watching.
  host::Object watcher = StartedWatcher(watched.path());
  EventLog log(watcher);
  std::vector<pid_t> workers;
  for (int k = 0; k < kWorkers; ++k)
    workers.push_back(StartWorker(watched / ("worker" + std::to_string(k)), logs / ("log" + std::to_string(k)),
                                  SoakSeconds(), k + 1));
  size_t running = workers.size();
  // Alternates 50 ms of run loop with a poll of the workers; WNOHANG keeps a worker still running
  // from blocking the loop.
  while (running > 0) {
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
    for (pid_t &pid : workers) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Marks the worker as reaped, so that later rounds pass it over and it is counted down
        // once.
        pid = 0;
        --running;
      }
    }
  }
  // The logs are read after all workers have exited, when their streams are flushed and closed.
  std::vector<std::string> changed;
  for (int k = 0; k < kWorkers; ++k) {
    std::vector<std::string> paths = ChangedPaths(logs / ("log" + std::to_string(k)));
    changed.insert(changed.end(), paths.begin(), paths.end());
  }
  watcher.call("FlushSync");
  Tally tally;
  // Each check recounts everything into the outer tally, so the report and the checks below use
  // the last count.
  RunLoopUntil([&] {
    tally = Count(changed, log);
    return tally.lost.empty();
  });
  std::cout << "soak: " << tally.changes << " changes in " << SoakSeconds() << " s by " << kWorkers
            << " processes, " << log.events().size() << " events: " << tally.delivered << " delivered, "
            << tally.covered << " covered by a rescan, " << tally.lost.size() << " lost\n";
  // Without this, workers that logged nothing would pass with an empty list of losses.
  EXPECT_GT(tally.changes, 0u);
  EXPECT_TRUE(tally.lost.empty()) << "first lost: " << tally.lost.front();
  // Lets go of the watcher while the log still exists; at the end of the scope the log, declared
  // later, would go first.
  watcher = host::Object();
}

}  // namespace
}  // namespace fsevents_test

int main(int argc, char **argv) {
  // Decided before GoogleTest starts and the plugin loads, so a worker does neither.
  if (argc == 6 && std::strcmp(argv[1], "--worker") == 0) {
    soak::runWorker(argv[2], argv[3], std::chrono::seconds(std::atoi(argv[4])),
                    static_cast<unsigned>(std::atoi(argv[5])));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  host::loadPlugin(FSEVENTS_PLUGIN_PATH);
  return RUN_ALL_TESTS();
}
