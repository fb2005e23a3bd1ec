// fsevents-watch run as a child process, as a person or a script runs it: its output collected as
// it comes (or left unread, or its reader gone), signals sent to it, its end awaited with a
// generous bound.
#ifndef FSEVENTS_TESTS_TOOLS_WATCHER_PROCESS_H
#define FSEVENTS_TESTS_TOOLS_WATCHER_PROCESS_H

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

struct Launch {
  enum class Output {
    Collected,  // read as it comes
    NeverRead,  // a pipe of one page that nobody reads, full after the first write
    ReaderGone  // a pipe whose reading end is closed
  };
  Output output = Output::Collected;
  // As root, run as user and group 65534 (nobody), for whom the permissions of a mode count.
  bool asAnotherUser = false;
};

class WatcherProcess {
 public:
  explicit WatcherProcess(const std::vector<std::string> &arguments, Launch launch = {});
  ~WatcherProcess();  // kills the process if it is still running
  WatcherProcess(const WatcherProcess &) = delete;
  WatcherProcess &operator=(const WatcherProcess &) = delete;

  std::string out() const;
  std::string err() const;
  // Waits until the text (standard output or standard error) holds `part`.
  bool waitForOut(const std::string &part) const;
  bool waitForErr(const std::string &part) const;
  // Output::NeverRead: whether the pipe takes nothing more, so that the watcher's next write waits.
  bool outputFull() const;

  void signal(int number) const;
  // The exit status once the process ended by itself; nothing when it did not end in time or
  // was ended by a signal.
  std::optional<int> waitForExit();
  // The signal that ended the process, once waitForExit saw it end by one.
  std::optional<int> endingSignal() const;

 private:
  struct Pipe {
    int fd = -1;
    mutable std::mutex mutex;
    std::string text;
    std::thread reader;
  };
  void startReading(Pipe &pipe);
  static std::string textOf(const Pipe &pipe);

  pid_t pid_ = -1;
  std::optional<int> rawStatus_;
  int outWriteEnd_ = -1;
  Pipe out_;
  Pipe err_;
};

// A whole run: starts the watcher, waits for it to end by itself, returns (status, out, err).
struct WatcherRun {
  std::optional<int> status;
  std::string out;
  std::string err;
};
WatcherRun runWatcher(const std::vector<std::string> &arguments, Launch launch = {});

}  // namespace testing_support

#endif
