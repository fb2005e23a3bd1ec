// How collections describe their values: with the value's own description callback when they
// have one, otherwise by address.
#ifndef FSEVENTS_STANDIN_CF_COLLECTION_DESCRIPTION_H
#define FSEVENTS_STANDIN_CF_COLLECTION_DESCRIPTION_H

#include <CoreFoundation/CFBase.h>

#include <string>

namespace cf {

using DescriptionCallBack = CFStringRef (*)(const void *value);

std::string describeValue(const void *value, DescriptionCallBack copyDescription);

}  // namespace cf

#endif
