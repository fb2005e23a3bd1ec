// Runs once per host version (HOST_VERSION): from 2013.0 the path is read from "NativePath", below
// it from "URLPath".
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "convert/folder_item_path.h"
#include "host_fixture.h"

namespace {

// The version is fixed for the whole process, so one run checks only one of the two expected
// columns below.
bool hostHasNativePath() { return HostTest::hostVersion() >= 2013.0; }

class UnixFilePathUTF8Test : public HostTest {
 protected:
  // The path is a C string the caller must release with free, which the unique_ptr does on both
  // returns. A null path becomes nullopt.
  std::optional<std::string> pathOf(const host::Object &item) {
    std::unique_ptr<char, decltype(&free)> path(UnixFilePathUTF8(item.handleAs<REALfolderItem>()), &free);
    if (!path) return std::nullopt;
    return std::string(path.get());
  }
};

// Expected paths are decomposed: the two bytes C3 A9 become a plain "e" followed by the combining
// accent CC 81. A trailing slash is dropped except for the root. A raw blank makes the URL
// invalid, so that item has a path only through "NativePath".
TEST_F(UnixFilePathUTF8Test, ThePathComesFromTheHostsPropertyDecomposed) {
  struct {
    const char *what;
    host::Object item;
    std::optional<std::string> native;
    std::optional<std::string> fromURL;
  } cases[] = {
      {"each version its property", host::newFolderItem("/tmp/native", "file:///tmp/url"), "/tmp/native", "/tmp/url"},
      {"precomposed e-acute", host::newFolderItem("/tmp/caf\xC3\xA9"), "/tmp/cafe\xCC\x81", "/tmp/cafe\xCC\x81"},
      {"percent escapes", host::newFolderItem("/tmp/a b", "file:///tmp/a%20b%C3%A9"), "/tmp/a b",
       "/tmp/a be\xCC\x81"},
      {"a trailing slash", host::newFolderItem("/tmp/dir/"), "/tmp/dir", "/tmp/dir"},
      {"the root", host::newFolderItem("/"), "/", "/"},
      {"a URL of another scheme gives its path", host::newFolderItem("/tmp/x", "http://example.com/a%20b"), "/tmp/x",
       "/a b"},
      {"text that is no URL", host::newFolderItem("/tmp/x", "file:///tmp/a b"), "/tmp/x", std::nullopt},
      {"bytes that are no UTF-8", host::newFolderItem("/tmp/\xFF"), std::nullopt, std::nullopt},
      {"an empty path", host::newFolderItem("", ""), std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(pathOf(c.item), hostHasNativePath() ? c.native : c.fromURL) << c.what;
}

// Only the property this version reads is made to fail; nil therefore also shows that there is no
// fallback to the other one.
TEST_F(UnixFilePathUTF8Test, AFailedPropertyReadGivesNil) {
  host::runtime().failPropertyRead(hostHasNativePath() ? "NativePath" : "URLPath");
  EXPECT_EQ(pathOf(host::newFolderItem("/tmp/x")), std::nullopt);
}

// Calls the function directly, as the null pointer itself is the result under test.
TEST_F(UnixFilePathUTF8Test, NilGivesNilWithoutAskingTheHost) {
  EXPECT_EQ(UnixFilePathUTF8(nullptr), nullptr);
  EXPECT_EQ(totalServiceCalls(), 0u);
}

}  // namespace
