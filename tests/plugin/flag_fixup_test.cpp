#include "plugin/flag_fixup.h"

#include <gtest/gtest.h>

namespace {

struct FlagCase {
  uint32_t declared;
  double hostVersion;
  uint32_t received;
};

class FixedFlagWordTest : public testing::TestWithParam<FlagCase> {};

TEST_P(FixedFlagWordTest, GivesTheHostItsFlagWord) {
  const FlagCase &c = GetParam();
  EXPECT_EQ(FixedFlagWord(c.declared, c.hostVersion), c.received)
      << std::hex << "declared 0x" << c.declared << " on host " << c.hostVersion;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FixedFlagWordTest,
    testing::Values(
        // The class's and members' words as declared.
        FlagCase{0x308, 0.0, 0x4}, FlagCase{0x308, 2019.02, 0x4}, FlagCase{0x308, 2020.01999, 0x4},
        FlagCase{0x308, 2020.02, 0x308}, FlagCase{0x30a, 2019.02, 0x6}, FlagCase{0x30a, 2020.02, 0x30a},
        // The marker never arrives; it means the console-safe bit from 2010.029 on.
        FlagCase{0x40000, 0.0, 0x0}, FlagCase{0x40000, 2010.028, 0x0}, FlagCase{0x40000, 2010.029, 0x4},
        FlagCase{0x40000, 2020.02, 0x4}, FlagCase{0x40308, 0.0, 0x4}, FlagCase{0x40308, 2015.0, 0x4},
        FlagCase{0x40308, 2020.02, 0x30c},
        // Words outside the rule stay as they are.
        FlagCase{0x30c, 0.0, 0x4}, FlagCase{0x30c, 2020.02, 0x30c}, FlagCase{0x708, 0.0, 0x708},
        FlagCase{0x708, 2019.02, 0x708}, FlagCase{0x708, 2020.02, 0x708}, FlagCase{0x0, 2019.02, 0x0},
        FlagCase{0x80000308, 2019.02, 0x80000004}));

TEST(FixFlags, SkipsNullListsAndCountsBelowOne) {
  FixFlags(static_cast<REALmethodDefinition *>(nullptr), 3);
  REALproperty property{};
  property.mFlags = 0x30a;
  FixFlags(&property, 0);
  FixFlags(&property, -1);
  EXPECT_EQ(property.mFlags, 0x30au);
}

TEST(FixFlags, RewritesExactlyCountRecords) {
  // Start-up has not run in this process: the host version is 0.0.
  REALmethodDefinition methods[3]{};
  for (auto &method : methods) method.mFlags = 0x308;
  FixFlags(methods, 2);
  EXPECT_EQ(methods[0].mFlags, 0x4u);
  EXPECT_EQ(methods[1].mFlags, 0x4u);
  EXPECT_EQ(methods[2].mFlags, 0x308u);
}

}  // namespace
