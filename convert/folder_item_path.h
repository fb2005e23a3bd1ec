// The POSIX path of a host folder item, as the operating system's file interfaces want it.
#ifndef FSEVENTS_CONVERT_FOLDER_ITEM_PATH_H
#define FSEVENTS_CONVERT_FOLDER_ITEM_PATH_H

#include "plugin/host_services.h"

// The path as zero-terminated UTF-8 in Unicode Normalization Form D, in a heap block the caller
// frees with free(); nil, silently, when the folder item is nil or has no usable path.
char *UnixFilePathUTF8(REALfolderItem item);

#endif
