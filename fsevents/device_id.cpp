/*
 * Gets a device number by calling stat on a folder item's path, with 0 for a missing path or a
 * failed stat.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "convert/folder_item_path.h"
#include "fsevents/device_number.h"
#include "fsevents/members.h"

RBInteger GetDeviceID(REALfolderItem volume) {
  char *path = UnixFilePathUTF8(volume);
  if (!path) return 0;
  struct stat status = {};
  int failed = stat(path, &status);
  free(path);
  return failed ? 0 : HostDeviceNumber(status.st_dev);
}
