// The few internals that the service's own tests reach through the shared library: the kernel
// seam, the coalescer and the journal. Everything else stays hidden.
#ifndef FSEVENTS_STANDIN_TESTABLE_H
#define FSEVENTS_STANDIN_TESTABLE_H

#define FSEVENTS_TESTABLE __attribute__((visibility("default")))

#endif
