// The FSEventsTQW class as the host sees it: static, writable records that start-up adjusts and
// registers, and whose address the host keeps.
#ifndef FSEVENTS_FSEVENTS_TABLES_H
#define FSEVENTS_FSEVENTS_TABLES_H

#include "plugin/class_records.h"

extern REALclassDefinition FSEventsClass;
extern REALmethodDefinition FSEventsMethods[17];
// The DateTime overload of GetAbsoluteTime stands last: older hosts get a count one lower.
extern REALmethodDefinition FSEventsSharedMethods[9];
extern REALproperty FSEventsProperties[2];
extern REALevent FSEventsEvents[1];
extern REALconstant FSEventsConstants[32];

#endif
