#include "watcher_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "wait_for.h"

extern char **environ;

namespace testing_support {

WatcherProcess::WatcherProcess(const std::vector<std::string> &arguments) {
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // A child of a shell in the background inherits ignored SIGINT; the watcher must see the
  // default, as it does under a terminal.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(FSEVENTS_WATCH_PATH));
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  const int failed = posix_spawn(&pid_, FSEVENTS_WATCH_PATH, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(outPipe[1]);
  close(errPipe[1]);
  out_.fd = outPipe[0];
  err_.fd = errPipe[0];
  if (failed != 0) pid_ = -1;
  startReading(out_);
  startReading(err_);
}

WatcherProcess::~WatcherProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (Pipe *pipe : {&out_, &err_}) {
    if (pipe->reader.joinable()) pipe->reader.join();
    close(pipe->fd);
  }
}

void WatcherProcess::startReading(Pipe &pipe) {
  pipe.reader = std::thread([&pipe] {
    char buffer[4096];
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

void WatcherProcess::signal(int number) const { kill(pid_, number); }

std::optional<int> WatcherProcess::waitForExit() {
  if (pid_ <= 0) return std::nullopt;
  int raw = 0;
  const bool ended = waitFor([&] { return status_ || waitpid(pid_, &raw, WNOHANG) == pid_; }) && !status_;
  if (ended) status_ = WIFEXITED(raw) ? std::optional<int>(WEXITSTATUS(raw)) : std::optional<int>(-WTERMSIG(raw));
  for (Pipe *pipe : {&out_, &err_})
    if (status_ && pipe->reader.joinable()) pipe->reader.join();  // the rest of its output
  if (status_ && *status_ < 0) return std::nullopt;
  return status_;
}

WatcherRun runWatcher(const std::vector<std::string> &arguments) {
  WatcherProcess process(arguments);
  WatcherRun run;
  run.status = process.waitForExit();
  run.out = process.out();
  run.err = process.err();
  return run;
}

}  // namespace testing_support
