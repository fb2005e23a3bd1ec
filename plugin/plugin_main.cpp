// REALPluginMain: the host's one way in. Start-up runs once, in this order, before the host can call
// anything else of the plug-in.
#include "diag/log.h"
#include "fsevents/tables.h"
#include "plugin/class_validation.h"
#include "plugin/flag_fixup.h"
#include "plugin/host_services.h"
#include "plugin/startup.h"

namespace {

const char *const kPartName = "FSEvents";

void ReadHostVersion() {
  if (auto getVersion = reinterpret_cast<double (*)()>(gResolver("REALGetRBVersion")))
    rbversion_rbversion = getVersion();
}

void AnnounceControlVersion() {
  // Every supported host offers it; a host that does not simply is not told.
  if (auto registerVersion = reinterpret_cast<void (*)(int32_t)>(gResolver("RegisterPluginVersion")))
    registerVersion(static_cast<int32_t>(CurrentREALControlVersion));
}

void WarnAboutBlanksInPartName() {
  for (const char *c = kPartName; *c; ++c)
    if (*c == ' ') LogMessageX("%s%s %s", kDebugPrefix, "Warning: plugin name containts space character", kPartName);
}

void FixClassFlags(REALclassDefinition &definition) {
  definition.mFlags = FixedFlagWord(definition.mFlags, rbversion_rbversion);
  FixFlags(definition.methods, static_cast<int64_t>(definition.methodCount));
  FixFlags(definition.sharedMethods, static_cast<int64_t>(definition.sharedMethodCount));
  FixFlags(definition.properties, static_cast<int64_t>(definition.propertyCount));
  FixFlags(definition.sharedProperties, static_cast<int64_t>(definition.sharedPropertyCount));
}

uint64_t RoundedUpTo16(uint64_t size) { return (size & 15) ? size + (16 - (size & 15)) : size; }

}  // namespace

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  gResolver = resolver;
  if (gResolver) ReadHostVersion();
  CurrentREALControlVersion = NegotiateControlVersion(rbversion_rbversion);
  if (!gResolver) return;

  AnnounceControlVersion();
  DebuggingEnabled = DebugSwitchIsOn();
  if (DebuggingEnabled && !REALinRuntime())
    LogMessageX("Loading %s in Xojo %f and plugin SDK version %d...", kPartName, rbversion_rbversion,
                static_cast<int>(CurrentREALControlVersion));
  WarnAboutBlanksInPartName();

  // Older hosts do not know DateTime: the overload taking one stands last and is cut off.
  if (rbversion_rbversion < 2019.02) FSEventsClass.sharedMethodCount -= 1;

  CheckClassDefinition(FSEventsClass);
  FixClassFlags(FSEventsClass);
  FSEventsClass.dataSize = RoundedUpTo16(FSEventsClass.dataSize);
  FSEventsClass.version = CurrentREALControlVersion;
  REALRegisterClass(&FSEventsClass);
}
