// Names that are not UTF-8: every byte string travels to a client as a valid string and back to
// the same bytes, and two names never share a string.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "name_bytes.h"
#include "stream_recorder.h"
#include "temp_dir.h"

namespace fsevents_tests {
namespace {

using fsevents::nameBytes;
using fsevents::nameText;
using testing_support::TempDir;

// One name in both forms: `bytes` as the file system holds them and `text` as the exact UTF-16
// expected. The table is read in both directions, so each row has to be a one-to-one pair. `what`
// only labels a failure.
struct NameCase {
  const char *what;
  std::string bytes;
  std::u16string text;
};

// Valid UTF-8 decodes as usual, and a byte outside a valid sequence becomes U+EF00 plus its value:
// E9 gives U+EFE9. The escapes are thus U+EF80 to U+EFFF. A real character from that range is
// escaped byte by byte as well: EE BE 80 would decode to U+EF80, the text of the lone byte 80, so
// it becomes three escapes instead. EE BD BF (U+EF7F) and EF 80 80 (U+F000) lie just outside the
// range and stay.
const NameCase kNames[] = {
    {"plain", "/tmp/a b", u"/tmp/a b"},
    {"UTF-8 kept", "caf\xC3\xA9", u"caf\u00E9"},
    {"four-byte character kept", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"Latin-1 byte", "caf\xE9", u"caf\uEFE9"},
    {"lowest and highest byte", "\x80\xFF", u"\uEF80\uEFFF"},
    {"truncated sequence", "a\xE2\x82", u"a\uEFE2\uEF82"},
    {"truncated sequence before ASCII", "\xE2\x82z", u"\uEFE2\uEF82z"},
    {"overlong slash", "\xC0\xAF", u"\uEFC0\uEFAF"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uEFED\uEFA0\uEF80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uEFF4\uEF90\uEF80\uEF80"},
    {"escape character in a real name", "\xEE\xBE\x80", u"\uEFEE\uEFBE\uEF80"},
    {"last escape character in a real name", "\xEE\xBF\xBF", u"\uEFEE\uEFBF\uEFBF"},
    {"neighbours of the escapes kept", "\xEE\xBD\xBF\xEF\x80\x80", u"\uEF7F\uF000"},
    {"leading U+FEFF kept", "\xEF\xBB\xBFx", u"\uFEFFx"},
    {"empty", "", u""},
};

TEST(NameBytes, EachNameHasItsTextAndBack) {
  for (const NameCase &c : kNames) {
    EXPECT_EQ(nameText(c.bytes), c.text) << c.what;
    // The result is an optional, so the empty row also needs an empty string here and not nullopt.
    EXPECT_EQ(nameBytes(c.text), c.bytes) << c.what;
  }
}

// Every string of one or two bytes, and every three-byte string led by the bytes of the escapes'
// neighbourhood (U+D000..U+FFFF), round-trips to a distinct, well-formed text.
TEST(NameBytes, NoTwoNamesShareAText) {
  std::vector<std::string> names;
  // This makes 256 + 65,536 + 3 * 65,536 = 262,400 names.
  for (int a = 0; a < 256; ++a) {
    names.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      // The braces keep a zero byte as part of the name, where a C string would end at it.
      names.push_back({static_cast<char>(a), static_cast<char>(b)});
      if (a >= 0xED && a <= 0xEF)
        for (int c = 0; c < 256; ++c) names.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
    }
  }
  std::unordered_set<std::u16string> texts;
  for (const std::string &name : names) {
    const std::u16string text = nameText(name);
    // An ASSERT, so that a broken mapping stops at its first name and does not print a failure for
    // each of the rest.
    ASSERT_EQ(nameBytes(text), name) << "not back to its bytes (or an unpaired surrogate)";
    ASSERT_TRUE(texts.insert(text).second) << "two names share a text";
  }
}

// A high surrogate with nothing after it and a low one with nothing before it. The answer is
// nullopt, since an empty string would be the bytes of the empty name.
TEST(NameBytes, AnUnpairedSurrogateNamesNoBytes) {
  EXPECT_EQ(nameBytes(u"a\xD800"), std::nullopt);
  EXPECT_EQ(nameBytes(u"\xDC00z"), std::nullopt);
}

std::string utf8Of(const std::u16string &text) {
  CFStringRef string =
      CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar *>(text.data()), static_cast<CFIndex>(text.size()));
  std::string utf8 = textOf(string);
  CFRelease(string);
  return utf8;
}

// What a client sees and hands back: the string of a path, as UTF-8.
std::string clientText(const std::filesystem::path &path) { return utf8Of(nameText(path.string())); }

TEST(NameBytes, ClientsSeeEachRealNameAsItsOwnString) {
  TempDir dir;
  StreamRecorder recorder({dir.path()});
  ASSERT_TRUE(recorder.start());
  // Two pairs that are easily confused: é as one Latin-1 byte and as UTF-8, then the real
  // character U+EF80 and the lone byte whose escape it is.
  const std::vector<std::string> names = {"caf\xE9", "caf\xC3\xA9", "\xEE\xBE\x80", "\x80"};
  for (const std::string &name : names) dir.write(name);
  std::unordered_set<std::string> seen;
  for (const std::string &name : names) {
    EXPECT_TRUE(recorder.waitForEvent(clientText(dir / name), kFSEventStreamEventFlagItemCreated));
    seen.insert(clientText(dir / name));
  }
  // The set has four entries only if no two names gave the same string.
  EXPECT_EQ(seen.size(), names.size());
}

TEST(NameBytes, ARootAndAnExclusionNamedByTheirStrings) {
  TempDir dir;
  const std::filesystem::path root = dir / "root\xFF";
  std::filesystem::create_directories(root / "skip\xFE");
  StreamRecorder recorder({clientText(root)});
  CFArrayRef exclusions = createStringArray({clientText(root / "skip\xFE")});
  // Set before the start, so there is no moment at which the folder is watched without its
  // exclusion.
  EXPECT_TRUE(FSEventStreamSetExclusionPaths(recorder.stream(), exclusions));
  CFRelease(exclusions);
  ASSERT_TRUE(recorder.start());
  // The hidden file is written first: once "shown" has arrived, a report of the hidden one would
  // be expected already, which gives its absence below a meaning.
  dir.write("root\xFF/skip\xFE/hidden");
  dir.write("root\xFF/shown");
  ASSERT_TRUE(recorder.waitForEvent(clientText(root / "shown"), kFSEventStreamEventFlagItemCreated));
  EXPECT_FALSE(recorder.has(clientText(root / "skip\xFE/hidden")));

  CFArrayRef watched = FSEventStreamCopyPathsBeingWatched(recorder.stream());
  ASSERT_EQ(CFArrayGetCount(watched), 1);
  // The array still owns this string, so its text is taken before the array is released.
  EXPECT_EQ(textOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(watched, 0))), clientText(root));
  CFRelease(watched);
}

}  // namespace
}  // namespace fsevents_tests
