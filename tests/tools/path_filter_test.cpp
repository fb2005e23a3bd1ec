// The tool's own filters, one table of paths each is given and whether it is left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_filter.h"

namespace path_filter_tests {

using watch::PathFilter;

// The rows below fill these fields by position, so a new field or a changed order has to be
// carried through the whole table. `globs` and `regexes` become the filter's second and third
// arguments, while `shows` only labels a failure.
struct FilterCase {
  const char *shows;
  std::vector<std::string> globs, regexes;
  const char *path;
  bool excluded;
};

const FilterCase kFilterCases[] = {
    {"a glob without '/' matches a file's name", {"*.log"}, {}, "/w/a.log", true},
    {"at any depth", {"*.log"}, {}, "/w/x/y/a.log", true},
    {"not another name", {"*.log"}, {}, "/w/a.log.txt", false},
    {"a folder that matches takes its contents along", {"node_modules"}, {}, "/w/app/node_modules/x/y.js", true},
    {"and itself", {"node_modules"}, {}, "/w/node_modules", true},
    {"a folder's record with its '/'", {"node_modules"}, {}, "/w/node_modules/", true},
    {"the root's own name is never matched", {"w"}, {}, "/w/a", false},
    {"nor a folder above the longest root", {"deep"}, {}, "/w/deep/a", false},
    {"nor a root's record with its '/'", {"*"}, {}, "/w/", false},
    {"the root itself is never left out", {"*"}, {}, "/w", false},
    {"a glob with '/' matches from the root", {"build/*.o"}, {}, "/w/build/a.o", true},
    {"and not deeper down", {"build/*.o"}, {}, "/w/src/build/a.o", false},
    {"its '*' does not cross a '/'", {"build/*.o"}, {}, "/w/build/x/a.o", false},
    {"but a folder it matches takes its contents along", {"build/*"}, {}, "/w/build/x/a.o", true},
    {"the longest root counts", {"in/*.c"}, {}, "/w/deep/in/a.c", true},
    {"a path outside every root is matched by its names", {"*.log"}, {}, "/elsewhere/a.log", true},
    {"a device's root: every record is below it", {"*.log"}, {}, "sub/a.log", true},
    {"a regular expression matches the whole path", {}, {"^/w/x"}, "/w/x/a", true},
    {"anywhere in it", {}, {"\\.tmp$"}, "/w/a.tmp", true},
    {"or not", {}, {"\\.tmp$"}, "/w/a.tmp.txt", false},
    {"any one of several", {"*.o"}, {"~$", "\\.swp$"}, "/w/a.swp", true},
    {"bytes that are not UTF-8 are matched as bytes", {"caf\xE9"}, {}, "/w/caf\xE9/x", true},
};

TEST(PathFilter, LeavesOutWhatMatches) {
  for (const FilterCase &c : kFilterCases) {
    const std::vector<std::string> roots = {"/w", "/w/deep", ""};
    const PathFilter filter(roots, c.globs, c.regexes);
    EXPECT_EQ(filter.excludes(c.path), c.excluded) << c.shows << ": " << c.path;
  }
}

TEST(PathFilter, WithoutPatternsLeavesOutNothing) {
  const PathFilter filter({"/w"}, {}, {});
  EXPECT_TRUE(filter.empty());
  EXPECT_FALSE(filter.excludes("/w/a.log"));
}

// The group opened in `a(` is never closed, which is an error in POSIX extended syntax. Basic
// syntax would take the parenthesis literally, so this also holds the filter to extended
// expressions.
TEST(PathFilter, AnExpressionRegcompRefusesIsRefused) {
  EXPECT_THROW(PathFilter({"/w"}, {}, {"a("}), std::invalid_argument);
}

}  // namespace path_filter_tests
