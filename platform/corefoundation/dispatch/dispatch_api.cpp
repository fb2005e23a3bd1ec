// The C face of dispatch queues, under Apple's names.
#include <dispatch/dispatch.h>

#include "main_queue.h"
#include "serial_queue.h"

namespace {

// Queues are the one kind of dispatch object handled here, so a generic object is taken as a queue
// and goes through the same type check.
cf::SerialQueue *queueOf(dispatch_object_t object, const char *caller) {
  return cf::serialQueue(reinterpret_cast<dispatch_queue_t>(object), caller);
}

}  // namespace

extern "C" {

// The attribute is ignored: whatever it asks for, the queue runs its items one at a time. A null
// label is stored as an empty one.
dispatch_queue_t dispatch_queue_create(const char *label, dispatch_queue_attr_t) {
  return cf::queueRef(new cf::SerialQueue(label));
}

const char *dispatch_queue_get_label(dispatch_queue_t queue) {
  // The pointer belongs to the queue and is good only while the queue lives.
  return cf::serialQueue(queue, "dispatch_queue_get_label")->label().c_str();
}

void dispatch_retain(dispatch_object_t object) { queueOf(object, "dispatch_retain")->retain(); }

// A client may release its queue right after dispatch_async_f: the thread serving it holds a
// reference of its own until the items have run.
void dispatch_release(dispatch_object_t object) { queueOf(object, "dispatch_release")->release(); }

void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t work) {
  cf::serialQueue(queue, "dispatch_async_f")->async(work, context);
}

void dispatch_sync_f(dispatch_queue_t queue, void *context, dispatch_function_t work) {
  // Returns only once the work has finished, so the context may live on the caller's stack.
  cf::serialQueue(queue, "dispatch_sync_f")->sync(work, context, "dispatch_sync_f");
}

dispatch_queue_t dispatch_get_main_queue(void) { return cf::queueRef(&cf::mainQueue()); }

void dispatch_queue_set_specific(dispatch_queue_t queue, const void *key, void *context,
                                 dispatch_function_t destructor) {
  // A null context removes the key. A replaced value's destructor runs before this returns, on the
  // calling thread.
  cf::serialQueue(queue, "dispatch_queue_set_specific")->setSpecific(key, context, destructor);
}

void *dispatch_queue_get_specific(dispatch_queue_t queue, const void *key) {
  return cf::serialQueue(queue, "dispatch_queue_get_specific")->specific(key);
}

void *dispatch_get_specific(const void *key) {
  // Only the innermost queue running on this thread is asked; outside queue work the answer is
  // null, even on the main thread.
  cf::SerialQueue *running = cf::SerialQueue::current();
  return running != nullptr ? running->specific(key) : nullptr;
}

}  // extern "C"
