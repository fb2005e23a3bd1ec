// Where --device N is mounted, read from mountinfo as the events service reads it.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <sstream>

#include "device_mounts.h"

namespace {

TEST(DeviceMounts, TheWholeDeviceMountElseTheFirst) {
  const std::string mountinfo =
      "30 1 254:0 /srv/data /mnt/bind rw - ext4 /dev/vda rw\n"
      "32 1 254:0 / /mnt/with\\040space\\134x rw - ext4 /dev/vda rw\n"
      "33 1 0:45 /sub /only/bind rw - tmpfs tmpfs rw\n"
      "34 1 0:45 /other /second/bind rw - tmpfs tmpfs rw\n";
  // Device 254:0 has a bind mount first, but the line whose root is "/" wins, with \040 and \134
  // decoded to a space and a backslash. The second case sets a bit above the low 32 and must find
  // the same mount. Device 0:45 has only bind mounts, so the first counts; 7 matches no line.
  const struct {
    std::int64_t device;
    std::optional<std::string> mount;
  } cases[] = {
      {static_cast<std::int64_t>(makedev(254, 0)), "/mnt/with space\\x"},
      {(std::int64_t{1} << 32) | static_cast<std::int64_t>(makedev(254, 0)), "/mnt/with space\\x"},
      {static_cast<std::int64_t>(makedev(0, 45)), "/only/bind"},
      {7, std::nullopt},
  };
  for (const auto &c : cases) {
    std::istringstream lines(mountinfo);
    EXPECT_EQ(watch::mountPointOf(c.device, lines), c.mount) << c.device;
  }
}

}  // namespace
