// Rewrites declaration flag words for the running host before registration.
#ifndef FSEVENTS_PLUGIN_FLAG_FIXUP_H
#define FSEVENTS_PLUGIN_FLAG_FIXUP_H

#include <cstdint>

#include "plugin/class_records.h"

// The flag word `flags` as a host of version `hostVersion` must receive it.
uint32_t FixedFlagWord(uint32_t flags, double hostVersion);

// Rewrites the flag word of each of `count` records in place, for the host version start-up read.
void FixFlags(REALmethodDefinition *methods, int64_t count);
void FixFlags(REALproperty *properties, int64_t count);

#endif
