/*
 * Reads single elements of host string and object arrays, and fills host string arrays from
 * CFArrays. An element can come from the array's own storage or from a host service, and the tests
 * remove or fail services to force one road or the other. What matters besides the value is who
 * owns it: an element normally arrives with a reference that the caller must give back, and the
 * helpers adopt it for that reason. An index outside the bounds gives nil and raises an exception,
 * which a test has to take before it goes on.
 */
#include <optional>
#include <string>
#include <vector>

#include "convert/string_arrays.h"
#include "host_fixture.h"

namespace {

using host::ArrayStorage;

// The element tests run over both forms because each takes its own road to what must be the same
// answer.
const ArrayStorage kBothForms[] = {ArrayStorage::Exposed, ArrayStorage::ServicesOnly};

const char *formName(ArrayStorage storage) { return storage == ArrayStorage::Exposed ? "exposed" : "services only"; }

// A nil string becomes nullopt and so stays distinct from an empty text.
std::vector<std::optional<std::string>> textsOf(const std::vector<host::String> &strings) {
  std::vector<std::optional<std::string>> texts;
  for (const host::String &string : strings)
    texts.push_back(string.isNil() ? std::nullopt : string.utf8());
  return texts;
}

class StringArraysTest : public HostTest {
 protected:
  // A nil element and a refused index both come back as nullopt; only the presence of a raised
  // exception tells them apart, so callers check that as well.
  std::optional<std::string> readString(const host::Object &array, RBInteger index) {
    host::String element = adoptString(REALGetArrayString(array.handleAs<REALarrayString>(), index));
    if (element.isNil()) return std::nullopt;
    return element.utf8();
  }
  std::optional<std::string> readFolderItem(const host::Object &array, RBInteger index) {
    // Adopting takes over the reference that came with the element, and the item is then compared
    // by its path.
    host::Object element = adoptObject(REALGetArrayValueObject(array.handleAs<REALarrayFolderitem>(), index));
    if (element.isNil()) return std::nullopt;
    return element.stringProperty("NativePath").utf8();
  }
  void expectOutOfBounds(const char *message) {
    host::RaisedException raised = takeRaised();
    EXPECT_EQ(raised.className, "OutOfBoundsException");
    EXPECT_EQ(raised.message, message);
  }
};

// The count of 3 at the end is one pass's reads of indexes 0, 1 and 2. The refused indexes add
// nothing to it, so the bounds are checked before the host is asked for an element.
TEST_F(StringArraysTest, StringElementsInBothStorageForms) {
  for (ArrayStorage storage : kBothForms) {
    host::Object array = host::newStringArray({host::String::fromUtf8("a"), host::String(), host::String::fromUtf8("c")},
                                              storage);
    EXPECT_EQ(readString(array, 0), "a") << formName(storage);
    EXPECT_EQ(readString(array, 1), std::nullopt) << formName(storage);
    EXPECT_EQ(readString(array, 2), "c") << formName(storage);
    // This comes before the bad indexes, so that an exception wrongly raised for the nil element
    // at index 1 is not taken for theirs.
    expectNothingRaised();
    EXPECT_EQ(readString(array, -1), std::nullopt);
    expectOutOfBounds("The parameter index  is too small. Range is 0 to 2, but value is -1.");
    EXPECT_EQ(readString(array, 3), std::nullopt);
    expectOutOfBounds("The parameter index  is too big. Range is 0 to 2, but value is 3.");
    // An empty array has an upper bound of -1, so even index 0 is too big and the message gives
    // the range as 0 to -1.
    EXPECT_EQ(readString(host::newStringArray({}, storage), 0), std::nullopt);
    expectOutOfBounds("The parameter index  is too big. Range is 0 to -1, but value is 0.");
  }
  // The exposed storage is read in place; only the other form asks the host for elements.
  EXPECT_EQ(host::runtime().callCount("RuntimeDirectReadStringArray"), 3u);
}

TEST_F(StringArraysTest, ObjectElementsInBothStorageForms) {
  for (ArrayStorage storage : kBothForms) {
    host::Object array =
        host::newObjectArray("FolderItem", {host::Object(), host::newFolderItem("/tmp/b")}, storage);
    EXPECT_EQ(readFolderItem(array, 0), std::nullopt) << formName(storage);
    EXPECT_EQ(readFolderItem(array, 1), "/tmp/b") << formName(storage);
    expectNothingRaised();
    EXPECT_EQ(readFolderItem(array, 2), std::nullopt);
    expectOutOfBounds("The parameter index  is too big. Range is 0 to 1, but value is 2.");
    // Index -1 equals the upper bound of an empty array and would pass a test against that bound
    // alone; the check against 0 is what refuses it.
    EXPECT_EQ(readFolderItem(host::newObjectArray("FolderItem", {}, storage), -1), std::nullopt);
    expectOutOfBounds("The parameter index  is too small. Range is 0 to -1, but value is -1.");
  }
  // Indexes 0 and 1 of the services-only pass; a nil element costs a host read like any other.
  EXPECT_EQ(host::runtime().callCount("ObjectArrayGetter"), 2u);
}

TEST_F(StringArraysTest, ANilArrayGivesNilWithoutAskingTheHost) {
  EXPECT_EQ(REALGetArrayString(nullptr, 0), nullptr);
  EXPECT_EQ(REALGetArrayValueObject(nullptr, 0), nullptr);
  // A nil array is settled before its bound is asked for, so no index is ever reported as out of
  // range for it.
  EXPECT_EQ(totalServiceCalls(), 0u);
}

// Without a bound the storage's end is unknown: only the host, which knows it, reads elements.
TEST_F(StringArraysTest, WithoutTheBoundServiceOnlyTheHostReadsElements) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("RuntimeUBound");
  host::Object strings = host::newStringArray({host::String::fromUtf8("a")});
  host::Object items = host::newObjectArray("FolderItem", {host::newFolderItem("/tmp/a")});
  EXPECT_EQ(readString(strings, 0), "a");
  // With no bound to compare with, a bad index gives plain nil from the host and raises nothing;
  // an exception here would be left pending and fail the test.
  EXPECT_EQ(readString(strings, 1000), std::nullopt);
  EXPECT_EQ(readString(strings, -1), std::nullopt);
  EXPECT_EQ(readFolderItem(items, 0), "/tmp/a");
  EXPECT_EQ(readFolderItem(items, 1000), std::nullopt);
  // Elements read by the host already carry the caller's reference, so locking them again would
  // leave one too many.
  EXPECT_EQ(host::runtime().callCount("REALLockString") + host::runtime().callCount("REALLockObject"), 0u);
}

// Without a service to add the caller's reference, an element from the storage would come without
// one; the host's own reads hand it out instead.
TEST_F(StringArraysTest, WithoutLockingElementsComeFromTheHost) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  host::runtime().removeService("REALLockString");
  host::runtime().removeService("REALLockObject");
  EXPECT_EQ(readString(host::newStringArray({host::String::fromUtf8("a")}), 0), "a");
  EXPECT_EQ(readFolderItem(host::newObjectArray("FolderItem", {host::newFolderItem("/tmp/a")}), 0), "/tmp/a");
  // One host read for each kind of element shows that neither value was taken from the storage
  // without a reference.
  EXPECT_EQ(host::runtime().callCount("RuntimeDirectReadStringArray"), 1u);
  EXPECT_EQ(host::runtime().callCount("ObjectArrayGetter"), 1u);
}

// Neither a reference nor the host's own read can be had: the storage is read as it stands, and
// nothing is given back for the element.
TEST_F(StringArraysTest, WithNeitherLockingNorTheHostsReadTheStorageIsReadAsItStands) {
  REQUIRE_PROCESS_OF_ITS_OWN();
  // Both ways to an owned element go, for strings and for objects: the lock that adds a reference
  // and the host's own read.
  for (const char *service :
       {"REALLockString", "RuntimeDirectReadStringArray", "REALLockObject", "PluginObjectArrayGetProc"})
    host::runtime().removeService(service);
  host::Object strings = host::newStringArray({host::String::fromUtf8("a")});
  host::Object items = host::newObjectArray("FolderItem", {host::newFolderItem("/tmp/a")});
  // The raw results are not adopted, since adopting would later release a reference that was never
  // added. They stay valid only as long as `strings` and `items` hold them.
  REALstring string = REALGetArrayString(strings.handleAs<REALarrayString>(), 0);
  REALobject item = REALGetArrayValueObject(items.handleAs<REALarrayFolderitem>(), 0);
  // Retaining takes a reference for the length of the check and gives that same one back, leaving
  // the array's own untouched.
  EXPECT_EQ(host::String::retain(reinterpret_cast<host::StringHandle>(string)).utf8(), "a");
  EXPECT_EQ(host::Object::retain(reinterpret_cast<host::ObjectHandle>(item)).stringProperty("NativePath").utf8(),
            "/tmp/a");
  // Callers may pair every read with a release, even here, where the release must leave the
  // element's count alone.
  ReleaseArrayString(string);
  ReleaseArrayObject(item);
  EXPECT_EQ(host::runtime().callCount("REALUnlockString") + host::runtime().callCount("REALUnlockObject"), 0u)
      << "an element that came without a reference was given back";
}

class AddStringArrayTest : public StringArraysTest {
 protected:
  // A new empty host string array filled from `values` (null values allowed).
  std::vector<std::optional<std::string>> fill(const std::vector<CFTypeRef> &values) {
    // An upper bound of -1 asks for an array with no elements, so what is found in it afterwards
    // was put there by AddStringArray.
    host::Object array = adoptObject(reinterpret_cast<REALobject>(REALCreateArray(kREALArrayTypeString, -1)));
    EXPECT_FALSE(array.isNil());
    // No callbacks, so that a null value can stand in the array.
    CFHolder<CFArrayRef> strings(CFArrayCreate(nullptr, const_cast<const void **>(values.data()),
                                               static_cast<CFIndex>(values.size()), nullptr));
    AddStringArray(array.handleAs<REALarrayString>(), strings.get());
    return textsOf(host::arrayStrings(array));
  }
};

TEST_F(AddStringArrayTest, StringsAreAppendedInOrder) {
  CFHolder<CFStringRef> a = makeCFString(u"/tmp/a"), b = makeCFString(u"/tmp/\u00E9"), c = makeCFString(u"/tmp/c");
  CFHolder<CFStringRef> empty = makeCFString(u"");
  // Empty and null differ in whether later elements move. With an empty string in the middle three
  // values give three elements, the second nil; with a null value in the middle they give two, and
  // /tmp/c moves up to index 1.
  struct {
    const char *what;
    std::vector<CFTypeRef> values;
    std::vector<std::optional<std::string>> texts;
  } cases[] = {
      {"three paths", {a.get(), b.get(), c.get()}, {"/tmp/a", "/tmp/\xC3\xA9", "/tmp/c"}},
      {"none", {}, {}},
      {"an empty string takes its place as nil", {a.get(), empty.get(), c.get()}, {"/tmp/a", std::nullopt, "/tmp/c"}},
      {"a null value takes no place", {a.get(), nullptr, c.get()}, {"/tmp/a", "/tmp/c"}},
  };
  for (const auto &c : cases) EXPECT_EQ(fill(c.values), c.texts) << c.what;
}

TEST_F(AddStringArrayTest, WithoutAnInserterNothingIsStoredAndNothingKept) {
  host::runtime().failService("PluginStringArrayInsertProc");
  CFHolder<CFStringRef> a = makeCFString(u"/tmp/a");
  EXPECT_EQ(fill({a.get(), a.get()}), (std::vector<std::optional<std::string>>{}));
  // The host strings were really built before the insertion failed, so the check for held
  // references at the end has something to catch: each of them must have been released.
  EXPECT_GT(host::runtime().callCount("REALBuildStringWithEncoding"), 0u);
}

TEST_F(AddStringArrayTest, ANilHostArrayTakesNothing) {
  CFHolder<CFStringRef> a = makeCFString(u"/tmp/a");
  const void *values[] = {a.get()};
  CFHolder<CFArrayRef> strings(CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks));
  // The nil target is noticed before any element is converted, since building a host string would
  // already count as a service call.
  AddStringArray(nullptr, strings.get());
  EXPECT_EQ(totalServiceCalls(), 0u);
}

TEST_F(AddStringArrayTest, AHostThatCannotMakeArraysGivesNil) {
  host::runtime().failService("RuntimeArrayCreateSingleDimBoundedArray");
  // The nil result is the only sign of failure; an exception raised for it would be left pending
  // and fail the test.
  EXPECT_EQ(REALCreateArray(kREALArrayTypeString, -1), nullptr);
}

}  // namespace
