/*
 * Builds host memory blocks from raw bytes and checks both the contents and what happens when the
 * host fails partway. Each test first arranges the host runtime, with a failing, throwing or
 * removed service, and then builds through the fixture class, which takes over the returned
 * reference. A reported failure shows up twice: as a debug line on stderr, read after
 * DebuggingEnabled is set, and as a raised exception that must be taken before the test ends.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "diag/log.h"
#include "fsevents/memoryblock.h"
#include "host_fixture.h"
#include "stderr_capture.h"

namespace {

const std::vector<std::uint8_t> kUUIDBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                              0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class MemoryBlockTest : public HostTest {
 protected:
  host::Object build(RBInteger size) { return adoptObject(REALBuildMemoryblock(kUUIDBytes.data(), size)); }
  void expectOutOfMemory() {
    // Taking the exception also clears it, so the next case in a loop can raise its own. The
    // expected text names 16 bytes, so this helper fits builds of that size only.
    host::RaisedException raised = takeRaised();
    EXPECT_EQ(raised.className, "OutOfMemoryException");
    EXPECT_EQ(raised.message, "Failed to allocate a memoryblock with 16 bytes in size.");
  }
};

TEST_F(MemoryBlockTest, TheBytesArriveInOrderUnderTheHostsExceptionHandler) {
  host::Object block = build(16);
  ASSERT_FALSE(block.isNil());
  EXPECT_EQ(host::memoryBlockBytes(block), kUUIDBytes);
  EXPECT_EQ(host::runtime().callCount("PluginCallFunctionWithExceptionHandler"), 1u);
}

TEST_F(MemoryBlockTest, WhatTheHandlerReturnsIsGivenUp) {
  // The test makes no check of its own on the returned object: a reference kept by mistake would
  // show when HostTest looks for held references at the end.
  host::runtime().setExceptionHandlerReturnsObject(true);
  EXPECT_EQ(host::memoryBlockBytes(build(16)), kUUIDBytes);
}

TEST_F(MemoryBlockTest, EveryWayToNoBlockRaisesOutOfMemoryAndGivesTheBlockUp) {
  DebuggingEnabled = true;
  // A null `failing` leaves the services working, so that case rests on the shortfall alone: 16
  // bytes asked for, 15 made.
  struct {
    const char *what;
    const char *failing;
    std::int64_t shortfall;
  } cases[] = {
      {"no constructor", "REALLoadObjectMethod", 0},
      {"a block one byte short", nullptr, 1},
      {"no size", "memoryBlockGetSize", 0},
      {"no data address", "memoryBlockGetPtr", 0},
  };
  for (const auto &c : cases) {
    host::runtime().reset();
    if (c.failing) host::runtime().failService(c.failing);
    host::runtime().setMemoryBlockShortfall(c.shortfall);
    testing_support::StderrCapture log;
    EXPECT_TRUE(build(16).isNil()) << c.what;
    EXPECT_EQ(log.messages(), std::vector<std::string>{"TQW Debug: Error: Failed to allocate memoryblock 16"})
        << c.what;
    expectOutOfMemory();
  }
}

// The host that makes no MemoryBlock makes no exception object either: nothing can be raised.
TEST_F(MemoryBlockTest, AHostThatMakesNoInstancesGetsNil) {
  host::runtime().failService("PluginNewInstance");
  EXPECT_TRUE(build(16).isNil());
  // The constructor is looked up only once an instance exists, so a count of zero shows the build
  // stopped before it.
  EXPECT_EQ(host::runtime().callCount("REALLoadObjectMethod"), 0u);
}

TEST_F(MemoryBlockTest, AnAllocationFailureIsCaughtAndReported) {
  DebuggingEnabled = true;
  host::runtime().throwFromService("memoryBlockGetPtr", host::ThrowKind::BadAlloc, "no room");
  testing_support::StderrCapture log;
  EXPECT_TRUE(build(16).isNil());
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"TQW Debug: Got C++ exception in REALBuildMemoryblock:  no room"});
  expectOutOfMemory();
}

TEST_F(MemoryBlockTest, AnEmptyBlockNeedsNoSizeAnswer) {
  host::runtime().failService("memoryBlockGetSize");
  // The same missing size answer fails a 16-byte build above; with a size of 0 and no bytes there
  // is nothing to copy, so the block is kept.
  MemoryBlockWork work = {0, nullptr};
  REALNewMemoryBlockWork(&work);
  EXPECT_FALSE(adoptObject(work.block).isNil());
}

TEST_F(MemoryBlockTest, WithoutTheHostsExceptionHandlerTheBlockIsMadeDirectly) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("PluginCallFunctionWithExceptionHandler");
  EXPECT_EQ(host::memoryBlockBytes(build(16)), kUUIDBytes);
  EXPECT_EQ(host::runtime().callCount("Constructor(bytes as Integer)"), 1u);
}

}  // namespace
