/*
 * Checks that CFUUID keeps its bytes in the order of the text, that new ones are distinct and have
 * the random version 4 form, and that equal bytes make equal objects.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "cf_test_util.h"

using cf_test::own;

namespace {

TEST(CFUUID, BytesRoundTripInTheOrderOfTheText) {
  const CFUUIDBytes bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  auto uuid = own(CFUUIDCreateFromUUIDBytes(nullptr, bytes));
  const CFUUIDBytes back = CFUUIDGetUUIDBytes(uuid.get());
  // The struct is sixteen one-byte fields, so there is no padding to upset memcmp.
  EXPECT_EQ(std::memcmp(&back, &bytes, sizeof bytes), 0);
  auto text = own(CFUUIDCreateString(nullptr, uuid.get()));
  EXPECT_EQ(cf_test::utf8(text.get()), "00112233-4455-6677-8899-AABBCCDDEEFF");
}

TEST(CFUUID, CreateMakesDistinctRandomVersion4UUIDs) {
  auto first = own(CFUUIDCreate(nullptr));
  auto second = own(CFUUIDCreate(nullptr));
  EXPECT_FALSE(CFEqual(first.get(), second.get()));
  auto text = own(CFUUIDCreateString(nullptr, first.get()));
  // The 4 is the version digit; the fourth group starts with 8, 9, A or B because its top two bits
  // are 10.
  EXPECT_TRUE(std::regex_match(cf_test::utf8(text.get()),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << cf_test::utf8(text.get());
}

TEST(CFUUID, UUIDsWithTheSameBytesAreEqual) {
  auto random = own(CFUUIDCreate(nullptr));
  auto copy = own(CFUUIDCreateFromUUIDBytes(nullptr, CFUUIDGetUUIDBytes(random.get())));
  EXPECT_TRUE(CFEqual(random.get(), copy.get()));
  // Equal objects must hash alike, or hashed collections would miss them.
  EXPECT_EQ(CFHash(random.get()), CFHash(copy.get()));
}

}  // namespace
