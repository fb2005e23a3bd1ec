/*
 * Feeds class definitions to CheckClassDefinition and compares the messages it writes to stderr
 * with an exact, ordered list. The plugin's own FSEventsClass must produce none. The fault table
 * starts each case from a fresh SmallClass that is sound as built, applies one change to it and
 * names the lines expected, so an extra complaint fails a case just as a missing one does.
 */
#include "plugin/class_validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fsevents/tables.h"
#include "stderr_capture.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The capture has to exist before the check runs, and its messages are taken while it is still in
// scope.
std::vector<std::string> LinesOf(const REALclassDefinition &definition) {
  testing_support::StderrCapture capture;
  CheckClassDefinition(definition);
  return capture.messages();
}

// A small, sound class to break one field at a time.
struct SmallClass {
  // The address 1 only stands for a function that is not null; nothing may call it.
  REALmethodDefinition methods[2] = {{reinterpret_cast<void *>(1), nullptr, "A", 0x308, 0, 0, nullptr},
                                     {reinterpret_cast<void *>(1), nullptr, "B as integer", 0x308, 0, 0, nullptr}};
  // Offset 20 is accepted with the data size of 24 set below, while the "offset too big" case
  // moves it to 21 and is reported.
  REALproperty properties[1] = {
      {nullptr, "P", "Integer", 0x30a, 0, REALstandardGetter, nullptr, 20, nullptr, 0, nullptr, 0, nullptr}};
  REALconstant constants[1] = {{"k = 1", nullptr, nullptr, 0, nullptr}};
  REALevent events[1] = {{"E()", 0, 0, nullptr}};
  REALattribute attributes[1] = {{"n", "v"}};
  // Zeroed, so a list the constructor does not set is null with count 0, which passes as an empty
  // list.
  REALclassDefinition definition{};
  // The walks trust every count, so a count at or over its limit needs a list that long.
  std::vector<REALmethodDefinition> manyMethods{1001, methods[0]};
  // With 2001 not convertible to a constant, the braces select the count and value constructor:
  // 2001 copies of the first constant. The array must be declared above this member, since members
  // are initialised in declaration order.
  std::vector<REALconstant> manyConstants{2001, constants[0]};

  // The definition points into this same object, so a copy of a SmallClass would still refer to
  // the original's arrays. Pass it by reference.
  SmallClass() {
    definition.version = kCurrentREALControlVersion;
    definition.name = "C";
    definition.dataSize = 24;
    definition.properties = properties;
    definition.propertyCount = 1;
    definition.methods = methods;
    definition.methodCount = 2;
    definition.events = events;
    definition.eventCount = 1;
    definition.constants = constants;
    definition.constantCount = 1;
    definition.mFlags = 0x308;
  }
};

TEST(CheckClassDefinition, TheClassTablesAreSoundOnEveryHost) {
  // Copies only the top structure; the lists stay shared with FSEventsClass. Lowering the count
  // makes the check see a shorter list without touching the real table.
  REALclassDefinition shortened = FSEventsClass;
  shortened.sharedMethodCount = 8;
  EXPECT_THAT(LinesOf(FSEventsClass), IsEmpty());
  EXPECT_THAT(LinesOf(shortened), IsEmpty());
}

// `lines` is the complete expected output in order, and an empty list means the changed class must
// still pass.
struct Fault {
  const char *what;
  std::function<void(SmallClass &)> breakIt;
  std::vector<std::string> lines;
};

class ClassFaultTest : public testing::TestWithParam<Fault> {};

TEST_P(ClassFaultTest, IsReportedByItsLines) {
  // Built anew for each case, because the changes write into its arrays.
  SmallClass small;
  GetParam().breakIt(small);
  EXPECT_THAT(LinesOf(small.definition), ElementsAreArray(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ClassFaultTest,
    testing::Values(
        Fault{"sound", [](SmallClass &) {}, {}},
        Fault{"version", [](SmallClass &s) { s.definition.version = 13; },
              {"Error: The class C has the wrong kCurrentREALControlVersion: 13 vs. 15"}},
        Fault{"no name", [](SmallClass &s) { s.definition.name = nullptr; },
              {"Error: A class without name."}},
        Fault{"forSystemUse", [](SmallClass &s) { s.definition.forSystemUse = 8; },
              {"Error: The class C has the wrong forSystemUse value: 8"}},
        Fault{"null methods",
              [](SmallClass &s) {
                // A null list with a count gives one line for the count and then one for each
                // index from 0 to 2, with the position standing in for a name that cannot be read.
                s.definition.methods = nullptr;
                s.definition.methodCount = 3;
              },
              {"Error: The class C has the wrong methodCount value: 3", "Error: method C.0 is NULL.",
               "Error: method C.1 is NULL.", "Error: method C.2 is NULL."}},
        Fault{"list with count 0", [](SmallClass &s) { s.definition.propertyCount = 0; },
              {"Error: The class C has the wrong propertyCount value: 0"}},
        Fault{"method count of exactly the limit",
              [](SmallClass &s) {
                s.definition.methods = s.manyMethods.data();
                // 1000 is still accepted and 1001 in the next case is not, so the pair pins the
                // limit exactly.
                s.definition.methodCount = 1000;
              },
              {}},
        Fault{"method count over the limit",
              [](SmallClass &s) {
                s.definition.methods = s.manyMethods.data();
                s.definition.methodCount = 1001;
              },
              {"Error: The class C has the wrong methodCount value: 1001"}},
        Fault{"constant count over the common limit",
              [](SmallClass &s) {
                s.definition.constants = s.manyConstants.data();
                // 1500 would be too many methods but passes for constants, which have a higher
                // limit. Together with the 2001 case this places that limit between 1500 and 2000.
                s.definition.constantCount = 1500;
              },
              {}},
        Fault{"constant count over its own limit",
              [](SmallClass &s) {
                s.definition.constants = s.manyConstants.data();
                s.definition.constantCount = 2001;
              },
              {"Error: The class C has the wrong constantCount value: 2001"}},
        Fault{"class attribute without name and value",
              [](SmallClass &s) {
                // Both halves of the attribute are reported separately. The missing name prints as
                // (null), so the index is what identifies the entry.
                s.attributes[0] = {nullptr, nullptr};
                s.definition.attributes = s.attributes;
                s.definition.attributeCount = 1;
              },
              {"Error: .C has an attribute without name! Index: 0",
               "Error: .C has an attribute without value! Name: (null) Index: 0"}},
        Fault{"class attribute pair wrong", [](SmallClass &s) { s.definition.attributeCount = 2; },
              {"Error: The class C has the wrong attributeCount value: 2",
               "Error: The class extension C has wrong attributes: 2"}},
        Fault{"offset too big", [](SmallClass &s) { s.properties[0].param = 21; },
              {"Error: Offset for variable too big: C.P 21 24"}},
        Fault{"subclass of a TQW class with data",
              [](SmallClass &s) { s.definition.superName = "BaseTQWClass"; },
              {"Warning: The subclass C of BaseTQWClass has data size: 24"}},
        Fault{"subclass of a TQW class without data",
              [](SmallClass &s) {
                s.definition.superName = "BaseTQWClass";
                s.definition.dataSize = 0;
                // The property has to go along with the data: its offset of 20 would lie outside a
                // data size of 0 and could add a message of its own.
                s.definition.properties = nullptr;
                s.definition.propertyCount = 0;
              },
              {}},
        Fault{"method without function and declaration",
              [](SmallClass &s) { s.methods[1] = {nullptr, nullptr, nullptr, 0x308, 0, 5, nullptr}; },
              {"Error: The method C.1 has nil declaration.", "Error: The method C.(null) has nil function.",
               "Error: The method C.(null) has the wrong attributeCount value: 5"}},
        Fault{"property faults",
              [](SmallClass &s) {
                s.properties[0].getter = nullptr;
                s.properties[0].type = nullptr;
                s.properties[0].editor = reinterpret_cast<void *>(1);
                s.properties[0].enumCount = 2;
                // The list is set while its count stays 0, so the mismatch itself is the fault,
                // reported as "has attributes: 0". The missing type is reported by index, the
                // other faults by the property's name.
                s.properties[0].attributes = s.attributes;
              },
              {"Error: The property C.P has nil getter.", "Error: The property C.0 has nil type.",
               "Error: The property C.P has editor.", "Error: The property C.P has wrong enumCount: 2",
               "Error: The property C.P has attributes: 0"}},
        Fault{"constants missing",
              [](SmallClass &s) {
                // As with null methods, the count is reported first and then each missing entry by
                // its index.
                s.definition.constants = nullptr;
                s.definition.constantCount = 2;
              },
              {"Error: The class C has the wrong constantCount value: 2", "Error: Constant C.0 is NULL.",
               "Error: Constant C.1 is NULL."}},
        Fault{"constant and event without declaration",
              [](SmallClass &s) {
                // Faults in two lists at once also fix the order of the walk: constants are
                // reported before events.
                s.constants[0].declaration = nullptr;
                s.events[0].declaration = nullptr;
              },
              {"Error: The constant C.0 has nil declaration.", "Error: The event C.0 has nil declaration."}},
        Fault{"console-safe members of a console-unsafe class",
              [](SmallClass &s) {
                // Both 0x4 and 0x6 contain the bit 0x4, which the class's 0x308 lacks; that
                // difference brings the message. The first method keeps 0x308 and is not
                // mentioned.
                s.methods[1].mFlags = 0x4;
                s.properties[0].mFlags = 0x6;
              },
              {"TQW Debug: Console-safe method in console-unsafe class:  C, B as integer",
               "TQW Debug: Console-safe property in console-unsafe class:  C, P"}},
        Fault{"console-safe members of a console-safe class",
              [](SmallClass &s) {
                // With 0x4 on the class too, the same method flag is no longer worth a message.
                s.definition.mFlags = 0x4;
                s.methods[1].mFlags = 0x4;
              },
              {}}),
    [](const testing::TestParamInfo<Fault> &info) {
      // GoogleTest wants parameter names made of letters, digits and underscores, and unique
      // within the suite: "list with count 0" becomes "list_with_count_0". Two descriptions that
      // differ only in punctuation would collide.
      std::string name = info.param.what;
      for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(CheckProperties, NeverReportsASharedPropertyNamedDebugging) {
  SmallClass small;
  // The two entries differ only in name, so the single message for "Other" shows that the name
  // alone exempts "Debugging".
  REALproperty shared[2] = {
      {nullptr, "Debugging", "Boolean", 0x4, 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr},
      {nullptr, "Other", "Boolean", 0x4, 0, REALstandardGetter, nullptr, 0, nullptr, 0, nullptr, 0, nullptr}};
  small.definition.sharedProperties = shared;
  small.definition.sharedPropertyCount = 2;
  EXPECT_THAT(LinesOf(small.definition),
              ElementsAre("TQW Debug: Console-safe shared property in console-unsafe class:  C, Other"));
}

}  // namespace
