// The block forms of dispatch_async and dispatch_sync. This library is not built with blocks, so
// a block is handled through the blocks ABI: its invoke function takes the block itself, and the
// copy and release come from the blocks runtime that the client, built with blocks, links
// (Debian's libBlocksRuntime). It is found at run time: this library neither needs it nor
// re-exports its symbols.
#include <dispatch/dispatch.h>
#include <dlfcn.h>

#include "serial_queue.h"

namespace {

struct BlockLayout {
  void *isa;
  int flags;
  int reserved;
  void (*invoke)(void *block);
};

struct BlocksRuntime {
  void *(*copy)(const void *block);
  void (*release)(const void *block);
};

const BlocksRuntime &blocksRuntime() {
  static const BlocksRuntime runtime = [] {
    BlocksRuntime found{reinterpret_cast<void *(*)(const void *)>(dlsym(RTLD_DEFAULT, "_Block_copy")),
                        reinterpret_cast<void (*)(const void *)>(dlsym(RTLD_DEFAULT, "_Block_release"))};
    if (found.copy == nullptr || found.release == nullptr)
      cf::fatal("dispatch_async", "a block was given, but no blocks runtime is loaded (link with -lBlocksRuntime)");
    return found;
  }();
  return runtime;
}

void invoke(void *block) { static_cast<BlockLayout *>(block)->invoke(block); }

void invokeAndRelease(void *block) {
  invoke(block);
  blocksRuntime().release(block);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void dispatch_async(dispatch_queue_t queue, void *block) {
  cf::SerialQueue *target = cf::serialQueue(queue, "dispatch_async");
  target->async(invokeAndRelease, blocksRuntime().copy(block));
}

// The caller's block outlives the call, so it runs as it is.
__attribute__((visibility("default"))) void dispatch_sync(dispatch_queue_t queue, void *block) {
  cf::serialQueue(queue, "dispatch_sync")->sync(invoke, block, "dispatch_sync");
}

}  // extern "C"
