// Host MemoryBlocks for results made of raw bytes. The host makes the block; the plug-in checks its
// size and copies the bytes in.
#ifndef FSEVENTS_FSEVENTS_MEMORYBLOCK_H
#define FSEVENTS_FSEVENTS_MEMORYBLOCK_H

#include "plugin/host_services.h"

// What REALBuildMemoryblock hands to the creation, which runs under the host's exception handler.
struct MemoryBlockWork {
  RBInteger size;
  // Null on entry; the new block, with its one reference, once it holds at least `size` bytes.
  REALobject block;
};

// `work` is a MemoryBlockWork; its only output is `block`.
void REALNewMemoryBlockWork(void *work);

// A new MemoryBlock whose first `size` bytes are a copy of `data`, owned by the caller; nil after
// raising "OutOfMemoryException" when none can be had.
REALobject REALBuildMemoryblock(const void *data, RBInteger size);

#endif
