// The block forms of dispatch_async and dispatch_sync. This library is not built with blocks, so
// a block is handled through the blocks ABI: a copy from the blocks runtime, and its invoke
// function, which takes the block itself.
#include <Block.h>
#include <dispatch/dispatch.h>

#include "serial_queue.h"

namespace {

struct BlockLayout {
  void *isa;
  int flags;
  int reserved;
  void (*invoke)(void *block);
};

void invoke(void *block) { static_cast<BlockLayout *>(block)->invoke(block); }

void invokeAndRelease(void *block) {
  invoke(block);
  _Block_release(block);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void dispatch_async(dispatch_queue_t queue, void *block) {
  cf::SerialQueue *target = cf::serialQueue(queue, "dispatch_async");
  target->async(invokeAndRelease, _Block_copy(block));
}

// The caller's block outlives the call, so it runs as it is.
__attribute__((visibility("default"))) void dispatch_sync(dispatch_queue_t queue, void *block) {
  cf::serialQueue(queue, "dispatch_sync")->sync(invoke, block, "dispatch_sync");
}

}  // extern "C"
