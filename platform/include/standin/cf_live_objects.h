// Stand-in only (no Apple counterpart): how many CF objects are alive, so tests can prove that
// nothing leaked. Constant strings are never counted.
#ifndef FSEVENTS_STANDIN_CF_LIVE_OBJECTS_H
#define FSEVENTS_STANDIN_CF_LIVE_OBJECTS_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

CF_EXPORT CFIndex CFStandInLiveObjectCount(void);

CF_EXTERN_C_END

#endif
