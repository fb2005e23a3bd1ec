/*
 * Checks NegotiateControlVersion against a table of host versions, with every step tried from both
 * sides: 2013.02999 still gives 11, while 2013.03 gives 12.
 */
#include <gtest/gtest.h>

#include "plugin/startup.h"

namespace {

TEST(NegotiateControlVersion, FollowsTheHostVersion) {
  struct {
    double hostVersion;
    uint32_t controlVersion;
  } cases[] = {{0.0, 9},      {2011.9, 9},       {2011.99999, 9}, {2012.0, 10},  {2012.9, 10},
               {2013.0, 11},  {2013.02999, 11}, {2013.03, 12},   {2013.035, 12}, {2013.04, 13},
               {2019.02, 13}, {2024.0, 13}};
  for (const auto &c : cases) EXPECT_EQ(NegotiateControlVersion(c.hostVersion), c.controlVersion) << c.hostVersion;
}

}  // namespace
