/*
 * Checks NSLog by running it in a forked child whose standard error is a pipe and judging the text
 * in the parent. captureStandardError returns the child's process id with the output, parseLines
 * turns the output into fields, and messagesOf keeps just the messages. The bodies only log, since
 * a failed expectation in the child would not be counted by the parent; the parent checks the
 * child's exit status instead.
 */
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include <chrono>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Captured {
  pid_t pid;
  std::string output;
};

// Runs `body` in a child process whose standard error is a pipe, and returns what it wrote there.
Captured captureStandardError(const std::function<void()> &body) {
  int fds[2];
  if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    // After the two closes standard error is the child's one write end, so the pipe ends when the
    // child does.
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    body();
    // Ends the child here, without running exit handlers or flushing stdio buffers copied from the
    // parent, and keeps it from going on into the remaining tests.
    _exit(0);
  }
  // The parent must give up its own write end, or read would never report the end and the loop
  // below would hang.
  close(fds[1]);
  std::string output;
  char buffer[4096];
  ssize_t count;
  while ((count = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(count));
  close(fds[0]);
  int status = 0;
  // Waits only after reading everything: a child blocked on a full pipe could never exit, so
  // waiting first would deadlock on long output.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return {child, output};
}

struct Line {
  std::tm time{};
  int millisecond = 0;
  pid_t pid = 0;
  long tid = 0;
  std::string message;
};

// The process name is fixed in the pattern, so renaming the test program makes every line
// malformed.
const std::regex kLine(
    R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3}) foundation_tests\[(\d+):(\d+)\] ([^\n]*)$)");

// Splits the output into lines (each must end with a newline) and parses each.
std::vector<Line> parseLines(const std::string &output) {
  std::vector<Line> lines;
  // Checked on the whole text because getline returns a last line the same way with or without its
  // newline.
  EXPECT_TRUE(output.empty() || output.back() == '\n') << "output does not end with a newline";
  std::istringstream in(output);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch match;
    // A malformed line is a failure but is left out of the result, so callers may see fewer lines
    // than were written.
    if (!std::regex_match(text, match, kLine)) {
      ADD_FAILURE() << "malformed line: " << text.substr(0, 200);
      continue;
    }
    Line line;
    // std::tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    line.time.tm_year = std::stoi(match[1]) - 1900;
    line.time.tm_mon = std::stoi(match[2]) - 1;
    line.time.tm_mday = std::stoi(match[3]);
    line.time.tm_hour = std::stoi(match[4]);
    line.time.tm_min = std::stoi(match[5]);
    line.time.tm_sec = std::stoi(match[6]);
    line.millisecond = std::stoi(match[7]);
    line.pid = std::stoi(match[8]);
    line.tid = std::stol(match[9]);
    line.message = match[10];
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> messagesOf(const std::string &output) {
  std::vector<std::string> messages;
  for (const Line &line : parseLines(output)) messages.push_back(line.message);
  return messages;
}

TEST(NSLog, WritesOneLineWithDateProcessAndThreadBeforeTheMessage) {
  const Captured captured = captureStandardError([] { NSLog(CFSTR("hello, log")); });
  const auto lines = parseLines(captured.output);
  ASSERT_EQ(lines.size(), 1u) << captured.output;
  EXPECT_EQ(lines[0].message, "hello, log");
  EXPECT_EQ(lines[0].pid, captured.pid);
  EXPECT_EQ(lines[0].tid, captured.pid);  // the main thread's id is the process id
}

TEST(NSLog, FormatsPrintfConversionsAndObjectDescriptions) {
  const Captured captured = captureStandardError([] {
    SInt64 fileID = 42;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt64Type, &fileID);
    // Here %5.2f pads 3.14 to five columns, 1LL << 40 is 1099511627776, %% takes no argument, and
    // a null object prints as (null).
    NSLog(CFSTR("%@ %s %d %5.2f %x %lld %zu %% %@ %@"), CFSTR("path/é"), "text", -3, 3.14159, 255, 1LL << 40, size_t{7},
          number, nullptr);
    // Each star takes an int from the arguments before the value: width 4 for 7, left-aligned
    // width 3 for 8, and precision 2, which cuts "abcdef" to "ab".
    NSLog(CFSTR("[%*d|%-*d|%.*s|%c]"), 4, 7, 3, 8, 2, "abcdef", 'z');
    NSLog(CFSTR("%k|%Ld|%d|%"), 5);  // unknown conversions stand as written and take no argument
    CFRelease(number);
  });
  EXPECT_EQ(messagesOf(captured.output), (std::vector<std::string>{
                                             "path/é text -3  3.14 ff 1099511627776 7 % 42 (null)",
                                             "[   7|8  |ab|z]",
                                             "%k|%Ld|5|%",
                                         }));
}

TEST(NSLog, AddsANewlineOnlyWhenTheMessageHasNone) {
  const Captured captured = captureStandardError([] {
    NSLog(CFSTR("%s\n"), "ends with a newline");
    NSLog(CFSTR("%s"), "ends without one");
    NSLog(CFSTR(""));
  });
  // A doubled newline would fail too: it leaves an empty line, which does not match the pattern.
  // The empty message still gets a line of its own.
  EXPECT_EQ(messagesOf(captured.output), (std::vector<std::string>{"ends with a newline", "ends without one", ""}));
}

// The precise clock, as the log line's: time() follows a coarser one that may lag it by a tick.
std::time_t preciseNow() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

TEST(NSLog, TimeIsLocalTime) {
  const std::time_t before = preciseNow();
  const Captured captured = captureStandardError([] {
    // Set in the child, so the parent's time zone stays as it was.
    setenv("TZ", "Asia/Tokyo", 1);
    NSLog(CFSTR("tokyo"));
  });
  const std::time_t after = preciseNow();
  const auto lines = parseLines(captured.output);
  ASSERT_EQ(lines.size(), 1u) << captured.output;
  std::tm fields = lines[0].time;
  // timegm reads the fields as if they were UTC. Tokyo is nine hours ahead, so taking off 32400
  // seconds gives the real time, in whole seconds like the two bounds.
  const std::time_t logged = timegm(&fields) - 9 * 3600;  // Tokyo keeps no daylight saving time
  EXPECT_GE(logged, before);
  EXPECT_LE(logged, after);
}

TEST(NSLog, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 40;
  const std::string payload(5000, 'x');  // longer than a pipe's atomic write
  const Captured captured = captureStandardError([&payload] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&payload, t] {
        for (int i = 0; i < kLinesEach; ++i) NSLog(CFSTR("%d %d %s"), t, i, payload.c_str());
      });
    for (auto &thread : threads) thread.join();
  });
  const auto lines = parseLines(captured.output);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLinesEach));
  std::set<std::string> messages;
  std::set<long> threadIds;
  for (const Line &line : lines) {
    messages.insert(line.message);
    threadIds.insert(line.tid);
  }
  // The set drops duplicates, so equal sizes mean that no thread and line number pair came twice
  // among the 8 * 40 = 320 lines.
  EXPECT_EQ(messages.size(), lines.size());
  EXPECT_EQ(threadIds.size(), static_cast<size_t>(kThreads));
  // The child's main thread, whose id is the process id, only starts and joins the others, so no
  // line may carry it.
  EXPECT_EQ(threadIds.count(captured.pid), 0u);
  // Exactly 5000 x's to the end: text from another thread inside a message, or a cut payload,
  // breaks the match.
  const std::regex message("\\d+ \\d+ x{5000}");
  for (const std::string &text : messages) EXPECT_TRUE(std::regex_match(text, message));
}

}  // namespace
