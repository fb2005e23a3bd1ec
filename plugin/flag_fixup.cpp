#include "plugin/flag_fixup.h"

#include "plugin/startup.h"

namespace {

constexpr uint32_t kConsoleSafe = 0x4;
constexpr uint32_t kDeclaredMask = 0x708;
constexpr uint32_t kDeclaredCombination = 0x308;
constexpr uint32_t kCombinationAndConsoleSafe = 0x30c;
constexpr uint32_t kConsoleSafeMarker = 0x40000;

template <class Record>
void FixRecords(Record *records, int64_t count) {
  if (!records || count < 1) return;
  for (int64_t i = 0; i < count; ++i) records[i].mFlags = FixedFlagWord(records[i].mFlags, rbversion_rbversion);
}

}  // namespace

uint32_t FixedFlagWord(uint32_t flags, double hostVersion) {
  // Hosts before 2020.02 know the console-safe bit only, not the combination that replaced it.
  if (hostVersion < 2020.02 && (flags & kDeclaredMask) == kDeclaredCombination)
    flags = (flags & ~kCombinationAndConsoleSafe) | kConsoleSafe;
  // The marker never reaches a host; from 2010.029 on it means the console-safe bit.
  if (flags & kConsoleSafeMarker) {
    flags &= ~kConsoleSafeMarker;
    if (hostVersion >= 2010.029) flags |= kConsoleSafe;
  }
  return flags;
}

void FixFlags(REALmethodDefinition *methods, int64_t count) { FixRecords(methods, count); }

void FixFlags(REALproperty *properties, int64_t count) { FixRecords(properties, count); }
