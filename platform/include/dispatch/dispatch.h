// Our own declarations of the part of the dispatch API that a serial queue needs, under Apple's
// names and signatures. libCoreFoundation serves them (there is no libdispatch on this system).
// The block forms exist where the compiler offers blocks (clang -fblocks, linked with
// -lBlocksRuntime, which the block forms need at run time); the _f forms always.
#ifndef FSEVENTS_STANDIN_DISPATCH_H
#define FSEVENTS_STANDIN_DISPATCH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define DISPATCH_STANDIN_EXTERN_C_BEGIN extern "C" {
#define DISPATCH_STANDIN_EXTERN_C_END }
#else
#define DISPATCH_STANDIN_EXTERN_C_BEGIN
#define DISPATCH_STANDIN_EXTERN_C_END
#endif

#define DISPATCH_EXPORT extern __attribute__((visibility("default")))

#ifdef __cplusplus
// As in C++ on the real system: opaque objects, a queue being a kind of object.
struct dispatch_object_s {
 private:
  dispatch_object_s();
  ~dispatch_object_s();
  dispatch_object_s(const dispatch_object_s &);
  void operator=(const dispatch_object_s &);
};
struct dispatch_queue_s : public dispatch_object_s {};
struct dispatch_queue_attr_s : public dispatch_object_s {};
typedef struct dispatch_object_s *dispatch_object_t;
#else
struct dispatch_object_s;
struct dispatch_queue_s;
struct dispatch_queue_attr_s;
// Any dispatch object may be passed where one is asked for, as on the real system.
typedef union {
  struct dispatch_object_s *_do;
  struct dispatch_queue_s *_dq;
  struct dispatch_queue_attr_s *_dqa;
} dispatch_object_t __attribute__((__transparent_union__));
#endif

typedef struct dispatch_queue_s *dispatch_queue_t;
typedef struct dispatch_queue_attr_s *dispatch_queue_attr_t;
typedef void (*dispatch_function_t)(void *context);

// Work runs one item at a time, in the order it was submitted.
#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t)NULL)

DISPATCH_STANDIN_EXTERN_C_BEGIN

// The label is copied (NULL allowed); the queue has one reference. Ours: every queue is serial.
DISPATCH_EXPORT dispatch_queue_t dispatch_queue_create(const char *label, dispatch_queue_attr_t attr);
// The label given at creation, "" for none.
DISPATCH_EXPORT const char *dispatch_queue_get_label(dispatch_queue_t queue);
// A queue lives while a reference or work submitted to it remains. The main queue ignores both.
DISPATCH_EXPORT void dispatch_retain(dispatch_object_t object);
DISPATCH_EXPORT void dispatch_release(dispatch_object_t object);

DISPATCH_EXPORT void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t work);
// Returns once the work has run on the queue. Ours: a call from work running on that same queue
// (or onto the main queue from the main thread outside its work) would wait for itself; it aborts
// with a message, where the real system deadlocks or crashes.
DISPATCH_EXPORT void dispatch_sync_f(dispatch_queue_t queue, void *context, dispatch_function_t work);

// Ours: the main queue is served by the main thread's run loop (CFRunLoopGetMain), in the common
// modes: its work runs on the main thread while that thread runs its run loop, and never in a
// program that does not. There is no dispatch_main.
DISPATCH_EXPORT dispatch_queue_t dispatch_get_main_queue(void);

// Context data attached to a queue under a key (compared by address); the destructor runs on the
// old value when it is replaced, and on the last one when the queue goes.
DISPATCH_EXPORT void dispatch_queue_set_specific(dispatch_queue_t queue, const void *key, void *context,
                                                 dispatch_function_t destructor);
DISPATCH_EXPORT void *dispatch_queue_get_specific(dispatch_queue_t queue, const void *key);
// The value for the key on the queue whose work is running now; NULL outside any queue's work.
DISPATCH_EXPORT void *dispatch_get_specific(const void *key);

#ifdef __BLOCKS__
typedef void (^dispatch_block_t)(void);
// The block is copied and released once it has run.
DISPATCH_EXPORT void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
DISPATCH_EXPORT void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);
#endif

DISPATCH_STANDIN_EXTERN_C_END

#endif
