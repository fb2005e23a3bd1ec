// Start-up's checks of the static class definition. They only write log lines: whatever they
// find, start-up goes on and registers the class.
#ifndef FSEVENTS_PLUGIN_CLASS_VALIDATION_H
#define FSEVENTS_PLUGIN_CLASS_VALIDATION_H

#include <cstdint>

#include "plugin/class_records.h"

void CheckMethods(const char *className, const REALmethodDefinition *methods, uint64_t count);
void CheckProperties(const char *className, const REALproperty *properties, uint64_t count);

// Every check of the class and its tables, in order.
void CheckClassDefinition(const REALclassDefinition &definition);

#endif
