#include "thread_run_loops.h"

#include <sys/types.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include "run_loop_source.h"

namespace cf {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<pid_t, RunLoop *> byThread;
};

Registry &registry() {
  static Registry &r = *new Registry;
  return r;
}

RunLoop &runLoopOfThread(pid_t tid) {
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  RunLoop *&loop = r.byThread[tid];
  if (loop == nullptr) loop = new RunLoop(tid == getpid());
  return *loop;
}

// At a thread's exit its run loop can never run again: take every source off it so they are
// released, forget it so a later thread with the same id gets a loop of its own, and drop the
// thread's reference (whoever retained the loop keeps it).
void retire(RunLoop &loop, pid_t tid) {
  {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byThread.erase(tid);
  }
  for (auto &schedule : loop.schedules()) {
    schedule.first->unschedule(loop, schedule.second);
    schedule.first->release();
  }
  loop.release();
}

// A thread-local with a destructor is safe in a library that is unloaded: the C library keeps
// the library loaded while a thread still has such a destructor to run.
struct ThreadRunLoop {
  RunLoop *loop = nullptr;
  ~ThreadRunLoop() {
    pid_t tid = gettid();
    if (loop != nullptr && tid != getpid()) retire(*loop, tid);
  }
};

thread_local ThreadRunLoop threadRunLoop;

}  // namespace

RunLoop &currentRunLoop() {
  if (threadRunLoop.loop == nullptr) threadRunLoop.loop = &runLoopOfThread(gettid());
  return *threadRunLoop.loop;
}

RunLoop &mainRunLoop() {
  static RunLoop &loop = runLoopOfThread(getpid());
  return loop;
}

}  // namespace cf
