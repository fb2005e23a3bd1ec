// Which run loop belongs to which thread: one per thread, made on first use.
#ifndef FSEVENTS_STANDIN_RUNLOOP_THREAD_RUN_LOOPS_H
#define FSEVENTS_STANDIN_RUNLOOP_THREAD_RUN_LOOPS_H

#include "run_loop.h"

namespace cf {

RunLoop &currentRunLoop();
// The run loop of the process's first thread (the one whose thread id is the process id),
// whichever thread asks first.
RunLoop &mainRunLoop();

}  // namespace cf

#endif
