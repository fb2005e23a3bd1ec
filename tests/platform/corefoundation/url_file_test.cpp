// The file URL calls that clients chain to make a path canonical: from bytes to an absolute URL,
// reachability, a reference URL and back to a path URL, and walking up and down by components.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "cf_test_util.h"
#include "temp_dir.h"

namespace {

using cf_test::own;
using cf_test::Owned;
using cf_test::utf8;
using testing_support::TempDir;

// The length is passed explicitly, so the path needs no terminating NUL. The result owns the
// created URL and releases it when it goes out of scope.
Owned<CFURLRef> urlOf(const std::string &path, bool isDirectory = false) {
  return own(CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.data()),
                                                     static_cast<CFIndex>(path.size()), isDirectory));
}

// Keeps percent escapes and a folder's final slash, both of which pathOf drops. The owned
// temporary lives until the full expression ends, so utf8 can still read it.
std::string textOf(CFURLRef url) { return utf8(own(CFCopyDescription(url)).get()); }

std::string pathOf(CFURLRef url) { return utf8(own(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)).get()); }

// The current folder belongs to the whole process, so it is put back as soon as the URL exists.
// The path is read after that, which shows the folder was taken in at creation and not looked up
// later.
TEST(CFURLFiles, FromBytesARelativePathIsTakenAgainstTheCurrentFolderAndTheURLIsItsOwnAbsoluteURL) {
  TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto url = urlOf("sub dir", true);
  std::filesystem::current_path(before);
  EXPECT_EQ(pathOf(url.get()), (dir / "sub dir").string());
  EXPECT_EQ(textOf(url.get()).back(), '/');
  EXPECT_NE(textOf(url.get()).find("sub%20dir"), std::string::npos);
  auto absolute = own(CFURLCopyAbsoluteURL(url.get()));
  EXPECT_TRUE(CFEqual(absolute.get(), url.get()));
  EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 0, false), nullptr);
}

TEST(CFURLFiles, ReachabilityIsTrueForAnItemAndOtherwiseFalseWithAPOSIXErrorTheCallerOwns) {
  TempDir dir;
  auto present = urlOf(dir.write("here").string());
  EXPECT_TRUE(CFURLResourceIsReachable(present.get(), nullptr));
  auto absent = urlOf((dir / "missing").string());
  CFErrorRef error = nullptr;
  EXPECT_FALSE(CFURLResourceIsReachable(absent.get(), &error));
  // An assertion that stops the test, since the next lines use the error.
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(CFEqual(CFErrorGetDomain(error), kCFErrorDomainPOSIX));
  EXPECT_EQ(CFErrorGetCode(error), ENOENT);
  CFRelease(error);
  // The error pointer is optional even when the call fails.
  EXPECT_FALSE(CFURLResourceIsReachable(absent.get(), nullptr));
  auto web = own(CFURLCreateWithString(nullptr, CFSTR("https://example.org/"), nullptr));
  EXPECT_FALSE(CFURLResourceIsReachable(web.get(), nullptr));
}

// The reference is made through a symbolic link, so getting "real" back shows that the link was
// resolved on the way. The second half then breaks the reference and the link in turn.
TEST(CFURLFiles, AReferenceURLLeadsBackToTheCanonicalPathWhileTheItemIsThere) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  auto throughLink = urlOf((dir / "link").string());
  CFErrorRef error = nullptr;
  auto reference = own(CFURLCreateFileReferenceURL(nullptr, throughLink.get(), &error));
  ASSERT_NE(reference.get(), nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(textOf(reference.get()).rfind("file:///.file/id=", 0), 0u) << textOf(reference.get());
  auto path = own(CFURLCreateFilePathURL(nullptr, reference.get(), &error));
  ASSERT_NE(path.get(), nullptr);
  EXPECT_EQ(pathOf(path.get()), (dir / "real").string());
  EXPECT_EQ(textOf(path.get()).back(), '/') << "a folder's URL ends in '/'";
  // A path URL is its own path URL.
  auto same = own(CFURLCreateFilePathURL(nullptr, throughLink.get(), nullptr));
  // The very same object comes back with the link unresolved: only the trip through a reference
  // URL gives the canonical path. Each of the two owners releases its own reference.
  EXPECT_EQ(same.get(), throughLink.get());

  // Another folder now stands where the item was (the item moved away): it is not the item.
  std::filesystem::rename(dir / "real", dir / "moved");
  // A rename keeps the item's identity, so the new folder has the old path but is a different
  // item. A lookup by path alone would wrongly succeed here.
  std::filesystem::create_directory(dir / "real");
  EXPECT_EQ(CFURLCreateFilePathURL(nullptr, reference.get(), &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(CFErrorGetCode(error), ENOENT);
  CFRelease(error);
  // Cleared so that the next check sees the error of the next call and not the released one.
  error = nullptr;
  // Removes the link itself and not its target, so throughLink now names nothing.
  std::filesystem::remove(dir / "link");
  EXPECT_EQ(CFURLCreateFileReferenceURL(nullptr, throughLink.get(), &error), nullptr);
  ASSERT_NE(error, nullptr);
  CFRelease(error);
}

struct ComponentCase {
  const char *name;
  const char *path;
  bool isDirectory;
  const char *last;
  const char *parent;  // the URL's text
};

std::ostream &operator<<(std::ostream &out, const ComponentCase &c) { return out << c.name; }

class Components : public testing::TestWithParam<ComponentCase> {};

// The paths need not exist, as isDirectory comes from the case.
TEST_P(Components, LastComponentAndParentFollowTheRealSystem) {
  auto url = urlOf(GetParam().path, GetParam().isDirectory);
  EXPECT_EQ(utf8(own(CFURLCopyLastPathComponent(url.get())).get()), GetParam().last);
  EXPECT_EQ(textOf(own(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get())).get()), GetParam().parent);
}

// The root has nothing to delete, so its parent gains a "../" and its last component is "/"
// itself.
INSTANTIATE_TEST_SUITE_P(CFURLFiles, Components,
                         testing::Values(ComponentCase{"File", "/a/b.txt", false, "b.txt", "file:///a/"},
                                         ComponentCase{"Folder", "/a/b", true, "b", "file:///a/"},
                                         ComponentCase{"TopLevel", "/a", false, "a", "file:///"},
                                         ComponentCase{"Root", "/", true, "/", "file:///../"},
                                         ComponentCase{"Escaped", "/x y/caf\xC3\xA9", false, "caf\xC3\xA9",
                                                       "file:///x%20y/"}),
                         [](const testing::TestParamInfo<ComponentCase> &info) { return info.param.name; });

// The base is given once without a final slash and once with one: "/a" gains the separator, and
// "/a/" does not get a second.
TEST(CFURLFiles, AppendingAComponentEscapesItAndMarksAFolder) {
  auto folder = urlOf("/a", false);
  auto file = own(CFURLCreateCopyAppendingPathComponent(nullptr, folder.get(), CFSTR("b c"), false));
  EXPECT_EQ(textOf(file.get()), "file:///a/b%20c");
  auto directory = own(CFURLCreateCopyAppendingPathComponent(nullptr, urlOf("/a/", true).get(), CFSTR("d"), true));
  EXPECT_EQ(textOf(directory.get()), "file:///a/d/");
}

}  // namespace
