// Device numbers between the host and the events service. The host speaks 64-bit integers; the
// service's device numbers are 32 bits wide, read as signed the way the host has always shown them.
#ifndef FSEVENTS_FSEVENTS_DEVICE_NUMBER_H
#define FSEVENTS_FSEVENTS_DEVICE_NUMBER_H

#include <sys/types.h>

#include <cstdint>

#include "plugin/host_services.h"

// Only the low 32 bits of the host's integer name the device.
inline dev_t ServiceDeviceNumber(RBInteger hostDevice) {
  return static_cast<dev_t>(static_cast<uint32_t>(hostDevice));
}

// The service's 32-bit device number, widened with its sign.
inline RBInteger HostDeviceNumber(dev_t device) { return static_cast<int32_t>(device); }

#endif
