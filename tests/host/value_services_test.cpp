// The host's values a plug-in reads and makes: arrays in both storage forms, folder items, dates,
// MemoryBlocks and new objects by class name.
#include <gmock/gmock.h>

#include <cstring>

#include "host_test.h"

namespace {

using testing::ElementsAre;

using ValueServicesTest = HostRuntimeTest;

// Takes ownership of the handle through adopt, so pass only a reference the caller was given, as
// the service results below are. A nil string becomes nullopt, which keeps it apart from empty
// text in the comparisons.
std::optional<std::string> textOf(host::StringHandle handle) {
  host::String string = host::String::adopt(handle);
  if (string.isNil()) return std::nullopt;
  return string.utf8();
}

// Works on strings that stay owned by the vector, so nothing is adopted here. Nil elements keep
// their place as nullopt, and positions can be compared one to one.
std::vector<std::optional<std::string>> textsOf(const std::vector<host::String> &strings) {
  std::vector<std::optional<std::string>> texts;
  for (const host::String &string : strings) texts.push_back(string.isNil() ? std::nullopt : string.utf8());
  return texts;
}

class ArrayStorageTest : public HostRuntimeTest, public testing::WithParamInterface<host::ArrayStorage> {};

TEST_P(ArrayStorageTest, ReadsStringElementsThroughTheServicesAndTheStorageIfShown) {
  host::String first = host::String::fromUtf8("a");
  host::String third = host::String::fromUtf8("c");
  host::Object array = host::newStringArray({first, host::String(), third}, GetParam());
  // The bound is the last index, not the count: three elements give 2.
  EXPECT_EQ(service<c::ArrayUBound>("RuntimeUBound")(array.handle()), 2);

  // When the storage is shown, its slots hold the very handles the array was made from, with a
  // null pointer for a nil string. A services-only array gives no storage pointer, so readers need
  // the element service as well.
  void *const *storage = elementStorageOf(array);
  if (GetParam() == host::ArrayStorage::Exposed) {
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage[0], first.handle());
    EXPECT_EQ(storage[1], nullptr);
    EXPECT_EQ(storage[2], third.handle());
  } else {
    EXPECT_EQ(storage, nullptr);
  }

  auto read = service<c::DirectReadStringArray>("RuntimeDirectReadStringArray");
  EXPECT_EQ(textOf(read(array.handle(), 0)), "a");
  EXPECT_EQ(textOf(read(array.handle(), 1)), std::nullopt);
  EXPECT_EQ(textOf(read(array.handle(), 2)), "c");
  // One past the end and below zero both read as nil, the same answer as the nil element at index
  // 1. Only the upper bound tells a nil element from a missing one.
  EXPECT_EQ(textOf(read(array.handle(), 3)), std::nullopt);
  EXPECT_EQ(textOf(read(array.handle(), -1)), std::nullopt);
}

// The getter is asked for per array and then called with that array and an index. Each result is
// adopted because the getter hands over a reference, and the first must be the same object that
// went in, not a copy.
TEST_P(ArrayStorageTest, ReadsObjectElementsThroughTheArraysGetter) {
  host::Object item = host::newFolderItem("/tmp");
  host::Object array = host::newObjectArray("FolderItem", {item, host::Object()}, GetParam());
  EXPECT_EQ(elementStorageOf(array) != nullptr, GetParam() == host::ArrayStorage::Exposed);
  c::ObjectArrayGetter get = service<c::ObjectArrayGetProc>("PluginObjectArrayGetProc")(array.handle());
  ASSERT_NE(get, nullptr);
  host::Object first = host::Object::adopt(get(array.handle(), 0));
  EXPECT_EQ(first.handle(), item.handle());
  EXPECT_TRUE(host::Object::adopt(get(array.handle(), 1)).isNil());
  EXPECT_TRUE(host::Object::adopt(get(array.handle(), 2)).isNil());
}

// With -1 a loop from 0 up to and including the bound runs no times, and bound + 1 is still the
// count, 0.
TEST_P(ArrayStorageTest, AnEmptyArrayHasTheUpperBoundMinusOne) {
  host::Object array = host::newStringArray({}, GetParam());
  EXPECT_EQ(service<c::ArrayUBound>("RuntimeUBound")(array.handle()), -1);
  EXPECT_TRUE(host::arrayStrings(array).empty());
}

INSTANTIATE_TEST_SUITE_P(BothForms, ArrayStorageTest,
                         testing::Values(host::ArrayStorage::Exposed, host::ArrayStorage::ServicesOnly),
                         [](const testing::TestParamInfo<host::ArrayStorage> &info) {
                           return info.param == host::ArrayStorage::Exposed ? "Exposed" : "ServicesOnly";
                         });

// Both arrays are empty, so the refusal can rest only on the array's kind, not on its elements. A
// null result means the service does not apply to this array.
TEST_F(ValueServicesTest, GivesEachArrayKindOnlyItsOwnElementService) {
  host::Object strings = host::newStringArray({});
  host::Object objects = host::newObjectArray("FolderItem", {});
  EXPECT_EQ(service<c::ObjectArrayGetProc>("PluginObjectArrayGetProc")(strings.handle()), nullptr);
  EXPECT_EQ(service<c::StringArrayInsertProc>("PluginStringArrayInsertProc")(objects.handle()), nullptr);
}

TEST_F(ValueServicesTest, CreatesStringArraysThePlugInFillsByInsertion) {
  auto create = service<c::CreateArray>("RuntimeArrayCreateSingleDimBoundedArray");
  // The second argument is the upper bound: -1 starts with no elements, while the 1 used further
  // down gives two nil strings.
  host::Object array = host::Object::adopt(create(3, -1));
  c::StringArrayInserter insert = service<c::StringArrayInsertProc>("PluginStringArrayInsertProc")(array.handle());
  ASSERT_NE(insert, nullptr);
  // Inserting at the bound plus one appends: -1 + 1 puts "one" at 0, then 0 + 1 puts "three" at 1.
  // Each local string ends with its pass, so the later read also needs the array to keep its own
  // hold on the text.
  for (const char *text : {"one", "three"}) {
    host::String string = buildString(text);
    insert(array.handle(), service<c::ArrayUBound>("RuntimeUBound")(array.handle()) + 1, string.handle());
  }
  // An insert inside the array moves the later elements up, so "three" goes from 1 to 2. A null
  // handle is stored as a nil element.
  insert(array.handle(), 1, nullptr);
  EXPECT_THAT(textsOf(host::arrayStrings(array)), ElementsAre("one", std::nullopt, "three"));
  EXPECT_NE(elementStorageOf(array), nullptr);

  EXPECT_THAT(textsOf(host::arrayStrings(host::Object::adopt(create(3, 1)))), ElementsAre(std::nullopt, std::nullopt));
  EXPECT_TRUE(host::Object::adopt(create(4, -1)).isNil());
}

// Property names match without regard to case, and an unknown one returns 0 and leaves a nil
// value. In the URL a space becomes %20 and each UTF-8 byte is escaped on its own, so C3 A9
// becomes %C3%A9, while slashes stay.
TEST_F(ValueServicesTest, FolderItemsShowTheirPathAndFileURL) {
  auto read = service<c::GetPropValueString>("REALGetPropValueString");
  host::Object item = host::newFolderItem("/tmp/a b/caf\xC3\xA9");
  struct Case {
    const char *property;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"NativePath", "/tmp/a b/caf\xC3\xA9"},
      {"URLPath", "file:///tmp/a%20b/caf%C3%A9"},
      {"nativepath", "/tmp/a b/caf\xC3\xA9"},
      {"ShellPath", std::nullopt},
  };
  for (const Case &test : cases) {
    host::StringHandle value = nullptr;
    EXPECT_EQ(read(item.handle(), test.property, &value), test.value ? 1 : 0) << test.property;
    EXPECT_EQ(textOf(value), test.value) << test.property;
  }
  host::runtime().failPropertyRead("NativePath");
  // Starts as a non-null junk pointer, so the null seen afterwards can only come from the failed
  // read clearing its output.
  host::StringHandle value = reinterpret_cast<host::StringHandle>(&value);
  EXPECT_EQ(read(item.handle(), "NativePath", &value), 0);
  EXPECT_EQ(value, nullptr);
}

TEST_F(ValueServicesTest, DatesShowTheirFieldsAndAReadCanBeMadeToFail) {
  auto read = service<c::GetPropValueInteger>("REALGetPropValueInteger");
  // The six values all differ, so a read that mixes up two fields cannot pass.
  const host::DateFields fields{2024, 2, 29, 23, 59, 58};
  const std::pair<const char *, std::int64_t> expected[] = {{"Year", 2024}, {"Month", 2},   {"Day", 29},
                                                            {"Hour", 23},   {"Minute", 59}, {"Second", 58}};
  // Set once ahead of the loop, yet expected to fail for both date objects: the first failed read
  // does not use it up.
  host::runtime().failPropertyRead("Minute");
  for (const host::Object &date : {host::newDate(fields), host::newDateTime(fields)}) {
    for (const auto &[property, value] : expected) {
      std::int64_t readValue = -1;
      bool failing = std::strcmp(property, "Minute") == 0;
      EXPECT_EQ(read(date.handle(), property, &readValue), failing ? 0 : 1) << date.className() << " " << property;
      if (!failing) {
        EXPECT_EQ(readValue, value) << date.className() << " " << property;
      }
    }
    std::int64_t unused = 0;
    EXPECT_EQ(read(date.handle(), "Millisecond", &unused), 0);
  }
}

// An instance made by class name gets its size only from the constructor, which is looked up by
// its full signature and called by hand. The size read back is the amount asked for less the
// shortfall: 16 - 1 = 15.
TEST_F(ValueServicesTest, MakesMemoryBlocksThroughTheirConstructor) {
  struct Case {
    std::int64_t asked;
    std::int64_t shortfall;
    std::int64_t size;
  };
  const Case cases[] = {{16, 0, 16}, {16, 1, 15}, {0, 0, 0}};
  for (const Case &test : cases) {
    // Set in every pass, before the constructor runs, so the shortfall of one case does not carry
    // over into the next.
    host::runtime().setMemoryBlockShortfall(test.shortfall);
    host::Object block = host::Object::adopt(service<c::NewInstance>("PluginNewInstance")("MemoryBlock"));
    ASSERT_EQ(block.className(), "MemoryBlock");
    auto construct = reinterpret_cast<c::MemoryBlockConstructor>(
        service<c::LoadObjectMethod>("REALLoadObjectMethod")(block.handle(), "Constructor(bytes as Integer)"));
    ASSERT_NE(construct, nullptr);
    construct(block.handle(), test.asked);
    EXPECT_EQ(service<c::MemoryBlockGetSize>("memoryBlockGetSize")(block.handle()), test.size);
    void *bytes = service<c::MemoryBlockGetPtr>("memoryBlockGetPtr")(block.handle());
    // A block of no bytes has a null pointer, which is why the fill below is skipped for it; both
    // sides of the last comparison are then empty.
    EXPECT_EQ(bytes == nullptr, test.size == 0);
    if (bytes != nullptr) std::memset(bytes, 0xAB, static_cast<std::size_t>(test.size));
    EXPECT_EQ(host::memoryBlockBytes(block), std::vector<std::uint8_t>(static_cast<std::size_t>(test.size), 0xAB));
  }
}

void countCall(void *calls) { ++*static_cast<int *>(calls); }

TEST_F(ValueServicesTest, RunsAFunctionUnderTheExceptionHandlerOnce) {
  auto call = service<c::CallFunctionWithExceptionHandler>("PluginCallFunctionWithExceptionHandler");
  int calls = 0;
  EXPECT_EQ(call(&countCall, &calls), nullptr);
  EXPECT_EQ(calls, 1);
  // From here on the call hands back an exception object, but the function still runs: the count
  // goes from 1 to 2.
  host::runtime().setExceptionHandlerReturnsObject(true);
  host::Object result = host::Object::adopt(call(&countCall, &calls));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(result.className(), "RuntimeException");
}

TEST_F(ValueServicesTest, MakesNewObjectsOfTheClassesItKnows) {
  auto make = service<c::NewInstance>("PluginNewInstance");
  for (const char *name : {"RuntimeException", "NilObjectException", "UnsupportedOperationException",
                           "OutOfBoundsException", "OutOfMemoryException", "MemoryBlock", "HostFixture"}) {
    hostFixture();
    host::Object made = host::Object::adopt(make(name));
    ASSERT_FALSE(made.isNil()) << name;
    EXPECT_EQ(made.className(), name);
  }
  // An unknown name and a null name both give a null handle, so there is nothing to adopt.
  EXPECT_EQ(make("NoSuchClass"), nullptr);
  EXPECT_EQ(make(nullptr), nullptr);
}

}  // namespace
