// Registration: the host reads the plug-in's records at their offsets and writes back the instance
// data offset and each event's identifier.
#include <gmock/gmock.h>

#include <cstring>

#include "host_test.h"

namespace {

using testing::ElementsAre;
using testing::Optional;

using RegistrationTest = HostRuntimeTest;

// Works for any record type with a text member; here that is methods, events and constants. The
// order of the table is kept, so a comparison also checks the order in which the host read the
// entries.
template <class Member>
std::vector<std::string> textsOf(const std::vector<Member> &members) {
  std::vector<std::string> texts;
  for (const Member &member : members) texts.push_back(member.text);
  return texts;
}

TEST_F(RegistrationTest, ReadsTheClassRecordAndItsTables) {
  const host::ClassInfo &fixture = hostFixture();
  EXPECT_EQ(fixture.name(), "HostFixture");
  EXPECT_EQ(fixture.superName(), std::nullopt);
  EXPECT_EQ(fixture.version(), 13u);
  // The 24 bytes cover the three properties tested below, at offsets 0, 8 and 16; the last is an
  // integer of 8 bytes and ends at 24.
  EXPECT_EQ(fixture.dataSize(), 24u);
  EXPECT_EQ(fixture.flags(), 0x308u);
  EXPECT_NE(fixture.constructorFunction(), nullptr);
  EXPECT_NE(fixture.destructorFunction(), nullptr);
  EXPECT_THAT(textsOf(fixture.methods()),
              ElementsAre("Constructor(start as integer)", "Add(amount as integer) as integer", "Arm(on as boolean)",
                          "Label(prefix as string) as string", "Fire(times as integer)", "Fail(message as string)"));
  for (const host::MethodInfo &method : fixture.methods()) EXPECT_EQ(method.flags, 0x308u) << method.text;
  EXPECT_THAT(textsOf(fixture.sharedMethods()), ElementsAre("Twice(x as double) as double", "LiveInstances as integer"));
  EXPECT_THAT(textsOf(fixture.events()), ElementsAre("Tick(index as integer, label as string)"));
  EXPECT_THAT(textsOf(fixture.constants()), ElementsAre("kAnswer = 42", "kMask = &h00000100"));
  // The value is parsed from the declaration text. Both decimal and &h hexadecimal forms are
  // understood, so &h00000100 gives 256.
  EXPECT_THAT(fixture.integerConstant("kAnswer"), Optional(42));
  EXPECT_THAT(fixture.integerConstant("kMask"), Optional(256));
}

TEST_F(RegistrationTest, ReadsPropertiesWithTheirStandardAccessorAndOffset) {
  struct Expected {
    const char *name;
    const char *type;
    std::uint64_t param;
  };
  // The third column is the property's byte offset within the instance data, which the standard
  // accessor uses to find the value.
  const Expected expected[] = {{"Count", "integer", 0}, {"Armed", "boolean", 8}, {"Origin", "integer", 16}};
  const std::vector<host::PropertyInfo> &properties = hostFixture().properties();
  // This must stop the test on a mismatch, because the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(properties.size(), std::size(expected));
  for (std::size_t i = 0; i < properties.size(); ++i) {
    EXPECT_EQ(properties[i].name, expected[i].name);
    EXPECT_EQ(properties[i].type.text(), expected[i].type);
    EXPECT_EQ(properties[i].param, expected[i].param);
    EXPECT_EQ(properties[i].flags, 0x30Au);
    EXPECT_TRUE(properties[i].readsThroughStandardAccessor());
    EXPECT_EQ(properties[i].setter, nullptr);
  }
}

// A plug-in that took the offset for 0 would write over the host's own header.
TEST_F(RegistrationTest, WritesANonZeroInstanceDataOffsetThePlugInFindsItsDataBy) {
  // The host writes this word into the plug-in's own record during registration, so it is read
  // from the definition, not from a constant of the test.
  std::uint64_t offset = hostFixture().definition().forSystemUse;
  EXPECT_NE(offset, 0u);
  host::Object instance = hostFixture().construct("Constructor(start as integer)", std::int64_t{7});
  std::int64_t count = 0;
  // Reads the data the way a plug-in does, from the handle plus the offset. Count is at 0 within
  // the data, so nothing more is added. The bytes are copied because the handle's type says
  // nothing of what lies there.
  std::memcpy(&count, reinterpret_cast<const char *>(instance.handle()) + offset, sizeof count);
  EXPECT_EQ(count, 7);
  // The same 7 through the host's property access shows that host and plug-in agree on where the
  // data begins.
  EXPECT_EQ(instance.integerProperty("Count"), 7);
}

TEST_F(RegistrationTest, WritesEachEventsIdentifierIntoItsSecondWord) {
  const host::ClassInfo &modern = hostFixture();
  const host::ClassInfo &legacy = legacyFixture();
  std::uint64_t modernIdentifier = modern.events()[0].identifier;
  std::uint64_t legacyIdentifier = legacy.events()[0].identifier;
  EXPECT_NE(modernIdentifier, 0u);
  EXPECT_NE(legacyIdentifier, 0u);
  // The identifiers differ across classes too, so one class's event cannot be taken for the
  // other's.
  EXPECT_NE(modernIdentifier, legacyIdentifier);
  // Under control version 13 the word in the record is the identifier itself, with no record in
  // between.
  EXPECT_EQ(modern.definition().events[0].identifier, modernIdentifier);
  // Control version 9: the word holds the address of a record whose second word is the identifier.
  auto indirect = reinterpret_cast<const host::records::EventIdentifierRecord *>(legacy.definition().events[0].identifier);
  // The pointer is followed on the next line, so a null has to end the test here.
  ASSERT_NE(indirect, nullptr);
  EXPECT_EQ(indirect->identifier, legacyIdentifier);
}

}  // namespace
