/*
 * Checks CFURL in both directions: URL text to a decoded file system path, and a path to escaped
 * URL text and back. Both go through fileSystemPath, which keeps a URL without a decodable path
 * apart from one that has a path, so the tables can state each outcome as data. The remaining
 * tests cover relative and empty paths, and equality between URLs made by different calls.
 */
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cf_test_util.h"

using cf_test::own;

namespace {

// Gives nothing when the copy call returns null, as it does for %E9, and returns before the null
// could reach utf8().
std::optional<std::string> fileSystemPath(CFURLRef url) {
  auto path = own(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  if (!path) return std::nullopt;
  return cf_test::utf8(path.get());
}

struct StringCase {
  const char *text;
  std::optional<std::string> path;  // nothing: no URL; "<none>": a URL whose path does not decode
};

std::ostream &operator<<(std::ostream &out, const StringCase &c) { return out << '"' << c.text << '"'; }

class URLFromString : public testing::TestWithParam<StringCase> {};

TEST_P(URLFromString, GivesTheURLAndItsDecodedPath) {
  const StringCase &c = GetParam();
  // The temporary string lives until the end of this full expression, so it outlasts the call that
  // reads it.
  auto url = own(CFURLCreateWithString(nullptr, cf_test::makeString(c.text).get(), nullptr));
  if (!c.path) {
    EXPECT_EQ(url, nullptr);
    return;
  }
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(fileSystemPath(url.get()).value_or("<none>"), *c.path);
}

// The rows up to the empty text give a URL, and the later ones are refused for a raw space or
// non-ASCII byte, a broken escape, a second #, a port that is no number, an unclosed bracket or a
// scheme that starts with a digit, among others. %E9 lies between: the escape is well formed, but
// a lone byte E9 is not UTF-8, so the URL exists without a path.
INSTANTIATE_TEST_SUITE_P(
    Cases, URLFromString,
    testing::Values(StringCase{"file:///tmp/a%20b", "/tmp/a b"}, StringCase{"file:///tmp/dir/", "/tmp/dir"},
                    StringCase{"file:///", "/"}, StringCase{"file://localhost/etc/hosts", "/etc/hosts"},
                    StringCase{"file:///tmp/caf%C3%A9", "/tmp/café"}, StringCase{"file:///tmp/50%25", "/tmp/50%"},
                    StringCase{"file:///tmp/%E9", "<none>"},
                    StringCase{"http://user@example.com:8080/a/b?q=1#top", "/a/b"},
                    StringCase{"http://[::1]:80/x", "/x"}, StringCase{"http://[v7.a:b]/", "/"},
                    StringCase{"mailto:someone@example.com", "someone@example.com"},
                    StringCase{"relative/dir%20x/", "relative/dir x"}, StringCase{"", ""},
                    StringCase{"file:///tmp/a b", std::nullopt}, StringCase{"file:///tmp/caf\xC3\xA9", std::nullopt},
                    StringCase{"file:///tmp/%zz", std::nullopt}, StringCase{"file:///tmp/%2", std::nullopt},
                    StringCase{"http://example.com/a#b#c", std::nullopt},
                    StringCase{"http://example.com:port/", std::nullopt}, StringCase{"http://[::1/", std::nullopt},
                    StringCase{"http://exa<mple.com/", std::nullopt}, StringCase{"1abc:x", std::nullopt},
                    StringCase{"file:///tmp/a\\b", std::nullopt}));

TEST(CFURLFileSystemPath, EscapesWhatAURLCannotHoldAndDecodesItBack) {
  struct Case {
    const char *path;
    // Decides the slash at the end of the URL: "/tmp/a b" gains one when true, while "/tmp/dir/"
    // has one already and gets no second. The path read back drops it, except for the root.
    bool isDirectory;
    const char *url;
    const char *back;
  };
  for (const Case &c :
       {Case{"/tmp/a b", false, "file:///tmp/a%20b", "/tmp/a b"},
        Case{"/tmp/a b", true, "file:///tmp/a%20b/", "/tmp/a b"},
        Case{"/tmp/dir/", true, "file:///tmp/dir/", "/tmp/dir"}, Case{"/", true, "file:///", "/"},
        Case{"/tmp/caf\xC3\xA9 #1?%", false, "file:///tmp/caf%C3%A9%20%231%3F%25", "/tmp/caf\xC3\xA9 #1?%"}}) {
    auto url = own(
        CFURLCreateWithFileSystemPath(nullptr, cf_test::makeString(c.path).get(), kCFURLPOSIXPathStyle, c.isDirectory));
    ASSERT_NE(url, nullptr) << c.path;
    // The description shows the escaped text, which the decoded path cannot: a # or ? left bare
    // would start a fragment or query, so they must appear as %23 and %3F.
    auto description = own(CFCopyDescription(url.get()));
    EXPECT_EQ(cf_test::utf8(description.get()), c.url);
    EXPECT_EQ(fileSystemPath(url.get()), c.back);
  }
}

TEST(CFURLFileSystemPath, ARelativePathIsTakenAgainstTheCurrentFolder) {
  auto url = own(CFURLCreateWithFileSystemPath(nullptr, CFSTR("sub/file"), kCFURLPOSIXPathStyle, false));
  ASSERT_NE(url, nullptr);
  // The current folder is read again here, so nothing may change it after the URL is made.
  EXPECT_EQ(fileSystemPath(url.get()), (std::filesystem::current_path() / "sub/file").string());
}

TEST(CFURLFileSystemPath, AnEmptyPathGivesNoURL) {
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false), nullptr);
}

TEST(CFURL, URLsWithTheSameTextAreEqual) {
  auto fromPath = own(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/x"), kCFURLPOSIXPathStyle, true));
  auto fromString = own(CFURLCreateWithString(nullptr, CFSTR("file:///tmp/x/"), nullptr));
  EXPECT_TRUE(CFEqual(fromPath.get(), fromString.get()));
  EXPECT_EQ(CFGetTypeID(fromPath.get()), CFURLGetTypeID());
}

}  // namespace
