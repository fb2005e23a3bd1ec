/*
 * Runs the watcher as a child process whose standard output and error go into pipes. A thread for
 * each collected pipe appends what it reads to that pipe's text under its mutex, and the waiting
 * methods look at those texts again and again while the watcher runs. A reader ends only at end of
 * file, so the parent must close its own write ends after the spawn. waitForExit stores the raw
 * wait status, which tells endingSignal how the process ended and the destructor that it is
 * already reaped.
 */
#include "watcher_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "wait_for.h"

extern char **environ;

namespace testing_support {

namespace {

// setpriv (util-linux) drops to another user and executes the watcher in its place.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// Without root the request for another user is ignored, since only root can switch. With root,
// {"--count", "1"} becomes setpriv, its three options, the watcher's path, "--count", "1".
std::vector<std::string> commandLine(const std::vector<std::string> &arguments, const Launch &launch) {
  std::vector<std::string> command;
  if (launch.asAnotherUser && geteuid() == 0) command = kAsNobody;
  command.push_back(FSEVENTS_WATCH_PATH);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

}  // namespace

WatcherProcess::WatcherProcess(const std::vector<std::string> &arguments, Launch launch) {
  int outPipe[2], errPipe[2];
  // Close-on-exec keeps these descriptors out of the watcher; the duplicates made by dup2 lack the
  // flag, so only descriptors 1 and 2 survive the exec.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  if (launch.output == Launch::Output::NeverRead) fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // A child of a shell in the background inherits ignored SIGINT; the watcher must see the
  // default, as it does under a terminal, and so for SIGPIPE, which a test harness may ignore.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const std::vector<std::string> command = commandLine(arguments, launch);
  std::vector<char *> argv;
  for (const std::string &argument : command) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  // The call searches PATH, as the bare name setpriv needs, and returns an error number instead of
  // setting errno. The argv pointers lead into `command`, which must stay unchanged until here.
  const int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Kept for NeverRead, to see from outside when the pipe takes no more.
  if (launch.output == Launch::Output::NeverRead) outWriteEnd_ = outPipe[1];
  else close(outPipe[1]);
  close(errPipe[1]);
  out_.fd = outPipe[0];
  err_.fd = errPipe[0];
  // With -1, waitForExit returns nothing and the destructor kills nothing.
  if (failed != 0) pid_ = -1;
  if (launch.output == Launch::Output::ReaderGone) {
    close(out_.fd);
    out_.fd = -1;
  }
  if (launch.output == Launch::Output::Collected) startReading(out_);
  startReading(err_);
}

WatcherProcess::~WatcherProcess() {
  // The kill must come before the joins: a reader blocks in read while the watcher holds its write
  // end open.
  if (pid_ > 0 && !rawStatus_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (Pipe *pipe : {&out_, &err_}) {
    if (pipe->reader.joinable()) pipe->reader.join();
    if (pipe->fd >= 0) close(pipe->fd);
  }
  if (outWriteEnd_ >= 0) close(outWriteEnd_);
}

void WatcherProcess::startReading(Pipe &pipe) {
  pipe.reader = std::thread([&pipe] {
    char buffer[4096];
    // Reading happens outside the lock, so out() and err() do not have to wait for the watcher's
    // next write.
    for (ssize_t n; (n = read(pipe.fd, buffer, sizeof buffer)) > 0;) {
      std::lock_guard<std::mutex> lock(pipe.mutex);
      pipe.text.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

std::string WatcherProcess::textOf(const Pipe &pipe) {
  std::lock_guard<std::mutex> lock(pipe.mutex);
  return pipe.text;
}

std::string WatcherProcess::out() const { return textOf(out_); }
std::string WatcherProcess::err() const { return textOf(err_); }

bool WatcherProcess::waitForOut(const std::string &part) const {
  return waitFor([&] { return out().find(part) != std::string::npos; });
}

bool WatcherProcess::waitForErr(const std::string &part) const {
  return waitFor([&] { return err().find(part) != std::string::npos; });
}

bool WatcherProcess::outputFull() const {
  pollfd writable{outWriteEnd_, POLLOUT, 0};
  // A zero timeout makes poll return at once, with 0 when the pipe has no room. In the other
  // output modes the descriptor is -1 and the answer is false.
  return outWriteEnd_ >= 0 && poll(&writable, 1, 0) == 0;
}

void WatcherProcess::signal(int number) const { kill(pid_, number); }

std::optional<int> WatcherProcess::waitForExit() {
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  // A process can be reaped once only, so a later call reuses the stored status. WNOHANG yields 0
  // while the watcher runs, which keeps the wait bounded.
  if (!rawStatus_ && waitFor([&] { return waitpid(pid_, &raw, WNOHANG) == pid_; })) rawStatus_ = raw;
  for (Pipe *pipe : {&out_, &err_})
    if (rawStatus_ && pipe->reader.joinable()) pipe->reader.join();  // the rest of its output
  if (!rawStatus_ || !WIFEXITED(*rawStatus_)) return std::nullopt;
  return WEXITSTATUS(*rawStatus_);
}

std::optional<int> WatcherProcess::endingSignal() const {
  if (!rawStatus_ || !WIFSIGNALED(*rawStatus_)) return std::nullopt;
  return WTERMSIG(*rawStatus_);
}

WatcherRun runWatcher(const std::vector<std::string> &arguments, Launch launch) {
  WatcherProcess process(arguments, launch);
  WatcherRun run;
  run.status = process.waitForExit();
  run.out = process.out();
  run.err = process.err();
  return run;
}

}  // namespace testing_support
