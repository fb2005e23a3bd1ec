/*
 * Makes a host MemoryBlock and copies the caller's bytes into it. Creation runs under the host's
 * exception handler, with a MemoryBlockWork carrying the size in and the finished block out. If no
 * usable block results, the caller gets nil and an OutOfMemoryException is raised.
 */
#include "fsevents/memoryblock.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "convert/held_references.h"
#include "diag/exceptions.h"
#include "diag/log.h"

namespace {

// The fixed text and the longest 64-bit number together stay under 80 characters, so the message
// is not cut.
const size_t kMessageSize = 200;

void RaiseOutOfMemory(RBInteger size) {
  char message[kMessageSize] = {};
  snprintf(message, sizeof message, "Failed to allocate a memoryblock with %lld bytes in size.",
           static_cast<long long>(size));
  RaiseException("OutOfMemoryException", message);
}

REALobject CreateAndFill(const void *data, RBInteger size) {
  MemoryBlockWork work = {size, nullptr};
  // The handler's own result is held only to be given up; success is judged by work.block, which
  // stays nil unless the work function finishes.
  HeldObject handlerResult(REALCallFunctionWithExceptionHandler(REALNewMemoryBlockWork, &work));
  HeldObject block(work.block);
  handlerResult.reset();
  if (!block) return nullptr;
  void *bytes = REALMemoryBlockGetPtr(block.get());
  if (!bytes) return nullptr;
  // A size of 0 or below asks for nothing to be copied.
  if (size > 0) memcpy(bytes, data, static_cast<size_t>(size));
  return block.release();
}

}  // namespace

void REALNewMemoryBlockWork(void *work) {
  MemoryBlockWork &request = *static_cast<MemoryBlockWork *>(work);
  HeldObject block(REALnewInstance("MemoryBlock"));
  if (!block) return;
  auto construct = reinterpret_cast<void (*)(REALobject, RBInteger)>(
      REALLoadObjectMethod(block.get(), "Constructor(bytes as Integer)"));
  if (!construct) return;
  construct(block.get(), request.size);
  // The block is handed over only once its size is confirmed; otherwise the request keeps its nil,
  // which CreateAndFill takes as failure.
  if (REALMemoryBlockGetSize(block.get()) >= request.size) request.block = block.release();
}

REALobject REALBuildMemoryblock(const void *data, RBInteger size) {
  try {
    if (REALobject block = CreateAndFill(data, size)) return block;
    if (DebuggingEnabled)
      LogMessageX("%s%s %lld", kDebugPrefix, "Error: Failed to allocate memoryblock", static_cast<long long>(size));
    RaiseOutOfMemory(size);
  } catch (const std::bad_alloc &caught) {
    if (DebuggingEnabled) LogMessageX("%s%s %s", kDebugPrefix, "Got C++ exception in REALBuildMemoryblock: ", caught.what());
    RaiseOutOfMemory(size);
  }
  return nullptr;
}
