// Process-wide values that start-up settles once and other parts read.
#ifndef FSEVENTS_PLUGIN_STARTUP_H
#define FSEVENTS_PLUGIN_STARTUP_H

#include <cstdint>

// The host version, such as 2019.02; 0.0 when the host does not report it.
extern double rbversion_rbversion;
// The SDK control version negotiated from the host version (9 to 13).
extern uint32_t CurrentREALControlVersion;

// The control version a host of version `hostVersion` speaks.
uint32_t NegotiateControlVersion(double hostVersion);

#endif
