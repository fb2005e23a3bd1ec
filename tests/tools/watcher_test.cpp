// fsevents-watch end to end: the plug-in loaded through its entry point, real folders, the real
// inotify service, the watcher run as a separate process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "watcher_process.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing_support::runWatcher;
using testing_support::TempDir;
using testing_support::WatcherProcess;

// --describe prints the description once Start returned: from then on changes are reported.
constexpr const char *kStarted = "watching: ";

// Only text closed by `end` counts, so a record cut short is dropped: "a\nb" gives {"a"}, while
// "a\n\n" gives {"a", ""}.
std::vector<std::string> lines(const std::string &text, char end = '\n') {
  std::vector<std::string> result;
  std::string::size_type from = 0;
  for (std::string::size_type to; (to = text.find(end, from)) != std::string::npos; from = to + 1)
    result.push_back(text.substr(from, to - from));
  return result;
}

TEST(Watcher, PrintsEachChangeSafelyAndStopsCleanlyOnCtrlC) {
  TempDir dir;
  WatcherProcess watcher({"--file-events", "--latency", "0", "--describe", dir.path().string()});
  ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  dir.write("plain.txt");
  dir.write("red\x1B[31mname");
  // The escape byte must arrive as the four visible characters \x1B. This file is written last, so
  // waiting for its record before the interrupt gives the record of plain.txt time to arrive as
  // well.
  ASSERT_TRUE(watcher.waitForOut("red\\x1B[31mname\n")) << watcher.out();
  watcher.signal(SIGINT);
  EXPECT_EQ(watcher.waitForExit(), 0);
  // Taken after waitForExit, which joins the readers once the process has ended, so the text is
  // complete.
  const std::string out = watcher.out();
  // ContainsRegex searches anywhere in the text, so (^|\n) ties the match to the start of a
  // record. Created must come first and IsFile last, with other flag names allowed between them.
  EXPECT_THAT(out, ContainsRegex("(^|\n)[0-9]+ Created,([A-Za-z]+,)*IsFile " + dir.path().string() + "/plain.txt\n"));
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << "a control character reached the output";
}

// Where this process may not use fanotify the stream does not start, and the service says why.
TEST(Watcher, BackendFanotifyWatchesThroughFanotify) {
  TempDir dir;
  WatcherProcess watcher({"--backend", "fanotify", "--file-events", "--count", "1", "--latency", "0", "--describe",
                          dir.path().string()});
  if (!watcher.waitForErr(kStarted)) {
    EXPECT_EQ(watcher.waitForExit(), 1);
    if (watcher.err().find("needs CAP_SYS_ADMIN") != std::string::npos) GTEST_SKIP() << watcher.err();
    FAIL() << watcher.err();
  }
  // The description may still be arriving after its first line.
  EXPECT_TRUE(watcher.waitForErr("backend: fanotify\n")) << watcher.err();
  dir.write("file");
  EXPECT_EQ(watcher.waitForExit(), 0);
  EXPECT_THAT(watcher.out(), MatchesRegex("[0-9]+ Created(,Modified)?,IsFile " + dir.path().string() + "/file\n"));
}

// As every peer does: a bare command line prints the file that changed.
TEST(Watcher, ItemEventsByDefault) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WatcherProcess watcher({"--count", "1", "--latency", "0", "--describe", dir.path().string()});
  ASSERT_TRUE(watcher.waitForErr("flags: FileEvents\n")) << watcher.err();
  dir.write("sub/file");
  EXPECT_EQ(watcher.waitForExit(), 0);
  EXPECT_THAT(watcher.out(), MatchesRegex("[0-9]+ Created(,Modified)?,IsFile " + dir.path().string() + "/sub/file\n"));
}

TEST(Watcher, FolderEventsOnRequest) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WatcherProcess watcher({"--folder-events", "--count", "1", "--latency", "0", "--describe", dir.path().string()});
  ASSERT_TRUE(watcher.waitForErr("flags: None\n")) << watcher.err();
  dir.write("sub/file");
  EXPECT_EQ(watcher.waitForExit(), 0);
  // A folder record carries the flags of the changes inside it.
  EXPECT_THAT(watcher.out(), MatchesRegex("[0-9]+ Created(,Modified)?,IsFile " + dir.path().string() + "/sub/\n"));
}

// A FIFO's writer waits in open() until someone opens it for reading: the watcher, which takes a
// FIFO or a device as a PATH, must check it without opening it so, or the writer goes on.
TEST(Watcher, AFifoAsThePathIsNeverOpenedForReading) {
  TempDir dir;
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    _exit(fd >= 0 ? 0 : 1);
  }
  const auto run = runWatcher({"--timeout", "0.2", fifo});
  EXPECT_EQ(run.status, 2) << run.err;  // watched, and nothing happened to it
  int status = 0;
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened for reading";
  kill(writer, SIGKILL);
  waitpid(writer, &status, 0);
}

TEST(Watcher, JsonRecordsUntilCount) {
  TempDir dir;
  WatcherProcess watcher({"--json", "--file-events", "--count", "2", "--latency", "0", "--describe",
                          dir.path().string()});
  ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  dir.write("a\"quote");
  dir.write("b");
  // A third file against a count of 2: its change must add no record, which the size check below
  // confirms.
  dir.write("c");
  ASSERT_EQ(watcher.waitForExit(), 0) << watcher.err();
  const std::vector<std::string> records = lines(watcher.out());
  ASSERT_EQ(records.size(), 2u) << watcher.out();
  // The quote in the file name must be escaped in the JSON. Two layers of escaping apply here: the
  // literal \\\\\" is the regex \\" and that matches the two characters \" in the output.
  EXPECT_THAT(records[0], MatchesRegex("\\{\"id\":[0-9]+,\"flags\":[0-9]+,\"flagNames\":\\[\"Created\"(,\"[A-Za-z]+\")*\\],"
                                       "\"path\":\"" + dir.path().string() + "/a\\\\\"quote\",\"index\":[0-9]+,"
                                       "\"count\":[0-9]+\\}"));
}

TEST(Watcher, NulEndedRecordsCarryPathsWithNewlines) {
  TempDir dir;
  WatcherProcess watcher({"-0", "--file-events", "--count", "1", "--latency", "0", "--describe", dir.path().string()});
  ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  dir.write("two\nlines");
  ASSERT_EQ(watcher.waitForExit(), 0) << watcher.err();
  // Splitting at NUL leaves the newline inside the name alone; splitting at newlines would cut
  // this one record in two. The comparison below also shows that a -0 record is the bare path,
  // without id or flags.
  const std::vector<std::string> records = lines(watcher.out(), '\0');
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], dir.path().string() + "/two\nlines");
}

TEST(Watcher, ExcludedFoldersStaySilent) {
  TempDir dir;
  std::filesystem::create_directory(dir / "skip");
  WatcherProcess watcher({"--file-events", "--latency", "0", "--exclude", (dir / "skip").string(), "--describe",
                          dir.path().string()});
  ASSERT_TRUE(watcher.waitForErr(kStarted)) << watcher.err();
  // The excluded file is written before the visible one, so by the time "/shown" is printed a
  // record for "hidden" would be expected to have come too. Waiting for silence alone would need a
  // fixed delay.
  dir.write("skip/hidden");
  dir.write("shown");
  ASSERT_TRUE(watcher.waitForOut("/shown\n")) << watcher.out();
  watcher.signal(SIGTERM);
  EXPECT_EQ(watcher.waitForExit(), 0);
  EXPECT_THAT(watcher.out(), testing::Not(HasSubstr("hidden")));
}

// Nothing recorded that early: the service says so before it says the history is done.
TEST(Watcher, HistoryOfAnEarlierIdEndsWithHistoryDone) {
  TempDir dir;
  const auto run = runWatcher({"--since", "1", "--count", "2", "--timeout", "10", dir.path().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, MatchesRegex("[0-9]+ MustScanSubDirs " + dir.path().string() + "/?\n[0-9]+ HistoryDone.*\n"));
}

// As inotifywait -t and watchman-wait -t: a time that ran out with nothing seen is status 2.
TEST(Watcher, TimeoutEndsAQuietWatchWithStatus2) {
  TempDir dir;
  const auto run = runWatcher({"--timeout", "0.2", dir.path().string()});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(Watcher, QuestionsToTheService) {
  TempDir dir;
  struct stat status {};
  ASSERT_EQ(stat(dir.path().c_str(), &status), 0);
  const struct {
    std::vector<std::string> arguments;
    std::string answer;
  } cases[] = {
      {{"--current-id"}, "[0-9]+\n"},
      {{"--device-id", dir.path().string()}, std::to_string(static_cast<std::int32_t>(status.st_dev)) + "\n"},
      {{"--uuid", dir.path().string()}, "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\n"},
      {{"--last-id-before", "2001-01-01", dir.path().string()}, "0\n"},
      {{"--last-id-before", "2001-01-01T00:00:00+01:00", dir.path().string()}, "0\n"},
  };
  for (const auto &c : cases) {
    const auto run = runWatcher(c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments.front() << ": " << run.err;
    EXPECT_THAT(run.out, MatchesRegex(c.answer)) << c.arguments.front();
  }
}

TEST(Watcher, FailuresExitNonZeroAndSayWhy) {
  TempDir dir;
  std::vector<std::string> nineExclusions;
  for (int i = 0; i < 9; ++i) {
    nineExclusions.push_back("--exclude");
    nineExclusions.push_back((dir / std::to_string(i)).string());
    std::filesystem::create_directory(dir / std::to_string(i));
  }
  nineExclusions.push_back(dir.path().string());
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{(dir / "missing").string()}, 1, "fsevents-watch: cannot watch '" + (dir / "missing").string() +
                                            "': No such file or directory\n"},
      {{"--plugin", (dir / "none.so").string(), "--current-id"}, 1, "fsevents-watch: cannot load the plug-in library"},
      {{"--plugin", FIXTURE_NO_ENTRY_PATH, "--current-id"}, 1, "REALPluginMain"},
      {{"--plugin", FIXTURE_PLUGIN_PATH, "--current-id"}, 1, "registered no class FSEventsTQW\n"},
      {{"--device", "2147483647"}, 1, "fsevents-watch: no mounted file system has device 2147483647"},
      {nineExclusions, 1, "fsevents-watch: the service did not accept the exclusion paths (at most 8 are allowed)\n"},
      {{"--count", "0"}, 2, "fsevents-watch: --count needs at least 1\nTry 'fsevents-watch --help'.\n"},
  };
  for (const auto &c : cases) {
    const auto run = runWatcher(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "") << c.message;
  }
}

TEST(Watcher, HelpForANewcomer) {
  const auto run = runWatcher({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char *part : {"Usage: fsevents-watch", "ID FLAGS PATH", "--file-events", "(the default)",
                           "--folder-events", "-r, -m", "--exclude-name GLOB", "--exclude-regex REGEX", "--no-store",
                           "--store-info", "--store-empty", "--json", "--format FORMAT", "%p path", "%T time, UTC",
                           "--count N", "Ctrl-C, SIGTERM or SIGHUP", "Exit status", "when --timeout ran out with nothing",
                           "a file, a device or a FIFO", "141"})
    EXPECT_THAT(run.out, HasSubstr(part));
  // Item records are the default: the help no longer speaks of folder records carrying None.
  EXPECT_THAT(run.out, testing::Not(HasSubstr("\"None\"")));
}

// What --describe prints is for a user: no internal dump, no pointer addresses.
TEST(Watcher, DescribeSaysWhatIsWatchedWithoutAnInternalDump) {
  TempDir dir;
  const auto run = runWatcher({"--describe", "--timeout", "0.01", dir.path().string()});
  EXPECT_THAT(run.err, HasSubstr("watching: " + dir.path().string() + "\n"));
  EXPECT_THAT(run.err, testing::Not(ContainsRegex("0x[0-9a-f]{6,}|FSEventStreamRef|callback =")));
}

}  // namespace
