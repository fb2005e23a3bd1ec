// Where a file system's handles keep the inode number, learnt from handles of known objects:
// the layouts of ext4 and tmpfs, and the samples that must not be trusted.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "handle_inodes.h"

namespace fsevents_tests {
namespace {

// A handle of type 1 made of 32-bit words.
std::string words(const std::vector<uint32_t> &values) {
  return std::string(reinterpret_cast<const char *>(values.data()), values.size() * sizeof(uint32_t));
}

fsevents::FileHandle handleOf(const std::string &bytes) {
  fsevents::FileHandle handle;
  handle.type = 1;
  handle.bytes = bytes;
  return handle;
}

struct Sample {
  std::vector<uint32_t> handle;
  uint64_t inode;
};

struct LayoutCase {
  const char *name;
  std::vector<Sample> learnt;
  std::vector<uint32_t> asked;
  std::optional<uint64_t> inode;
};

const LayoutCase kLayouts[] = {
    // ext4: inode, generation. The file system's root has generation 0.
    {"ext4", {{{2, 0}, 2}, {{5000, 77777}, 5000}}, {123456, 999}, 123456},
    // tmpfs: generation, low half, high half.
    {"tmpfs", {{{0, 1, 0}, 1}, {{4242, 17, 0}, 17}}, {5, 0x1234, 0}, 0x1234},
    {"tmpfs with an inode number past 32 bits", {{{0, 1, 0}, 1}, {{4242, 17, 1}, 0x100000011ull}}, {5, 0x1234, 2},
     0x200001234ull},
    // Until a sample needs it, a word that is only ever zero is not taken for the high half.
    {"a zero beside the number is no high half", {{{2, 0}, 2}, {{11, 0}, 11}}, {123, 999}, 123},
    {"one sample", {{{2, 0}, 2}}, {123, 999}, std::nullopt},
    {"one object twice", {{{2, 0}, 2}, {{2, 0}, 2}}, {123, 999}, std::nullopt},
    {"two places still possible", {{{2, 2}, 2}, {{7, 7}, 7}}, {123, 999}, std::nullopt},
    {"a sample that fits no place", {{{2, 0}, 2}, {{5000, 77777}, 5000}, {{1, 2}, 3}}, {123, 999}, std::nullopt},
    {"another shape", {{{2, 0}, 2}, {{5000, 77777}, 5000}}, {123, 999, 0}, std::nullopt},
};

TEST(HandleInodes, TheInodeNumberIsReadWhereEverySampleAgreesAndNowhereElse) {
  for (const LayoutCase &c : kLayouts) {
    SCOPED_TRACE(c.name);
    fsevents::HandleInodes inodes;
    for (const Sample &sample : c.learnt) {
      const std::string bytes = words(sample.handle);
      inodes.learn(handleOf(bytes), sample.inode);
    }
    const std::string asked = words(c.asked);
    EXPECT_EQ(inodes.inodeOf(handleOf(asked)), c.inode);
  }
}

}  // namespace
}  // namespace fsevents_tests
