// Umbrella header of the CoreServices stand-in: only the File System Events service.
#ifndef FSEVENTS_STANDIN_CORESERVICES_H
#define FSEVENTS_STANDIN_CORESERVICES_H

#include <Availability.h>
#include <CoreServices/FSEvents.h>

#endif
