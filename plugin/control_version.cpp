/*
 * Picks the control version by the first threshold the host version reaches, newest first:
 * 2013.035 gives 12, 0.0 gives 9.
 */
#include "plugin/startup.h"

#include "plugin/class_records.h"

double rbversion_rbversion;
uint32_t CurrentREALControlVersion = kCurrentREALControlVersion;

uint32_t NegotiateControlVersion(double hostVersion) {
  if (hostVersion >= 2013.04) return 13;
  if (hostVersion >= 2013.03) return 12;
  if (hostVersion >= 2013.0) return 11;
  if (hostVersion >= 2012.0) return 10;
  return 9;
}
