/*
 * Checks a class definition record and the lists it points to, and logs what it finds wrong.
 * Nothing is returned or changed, and a failed check does not stop the later ones, so one run can
 * report many mistakes. CheckClassDefinition starts with the header fields and the pointer and
 * count pairs, then walks the attributes, methods, properties, constants and events, and ends with
 * the console-safety and data-offset checks. Missing texts are replaced before printing, so that
 * no null reaches a %s.
 */
#include "plugin/class_validation.h"

#include <cstring>

#include "diag/log.h"

namespace {

// The highest count accepted, inclusive. The larger limit below applies only to a class's list of
// constants.
constexpr uint64_t kCountLimit = 1000;
constexpr uint64_t kConstantCountLimit = 2000;

// Shown where a line quotes a text that is missing.
const char *Shown(const char *text) { return text ? text : "(null)"; }

// A count is printed from its low 32 bits.
int Low32(uint64_t value) { return static_cast<int>(static_cast<uint32_t>(value)); }

// A list and its count must agree: null goes with 0, non-null with 1 up to the limit. So null with
// 0 passes, non-null with 0 is wrong, null with 3 is wrong, and with the default limit 1000 passes
// while 1001 does not.
bool PairIsWrong(const void *list, uint64_t count, uint64_t limit = kCountLimit) {
  if (count == 0) return list != nullptr;
  return count > limit || list == nullptr;
}

// Prints the owner as two parts joined by a dot. Only the second part may be null, so callers must
// pass a real string first. A disagreement between pointer and count is left to the caller's
// PairIsWrong check.
void CheckAttributes(const char *a, const char *b, const REALattribute *attributes, uint64_t count) {
  if (!attributes || count == 0) return;
  for (uint64_t j = 0; j < count; ++j) {
    const REALattribute &attribute = attributes[j];
    if (!attribute.name)
      LogMessageX("Error: %s.%s has an attribute without name! Index: %d", a, Shown(b), Low32(j));
    if (!attribute.value)
      LogMessageX("Error: %s.%s has an attribute without value! Name: %s Index: %d", a, Shown(b),
                  Shown(attribute.name), Low32(j));
  }
}

// One row of the table below: a pair, its limit and the format string used when the pair is wrong.
struct ClassPair {
  const void *list;
  uint64_t count;
  uint64_t limit;
  const char *message;
};

void CheckClassPairs(const REALclassDefinition &c) {
  // The rows set the order of the log lines. The attributes appear twice with different texts, so
  // a wrong attribute pair gives two lines.
  const ClassPair pairs[] = {
      {c.properties, c.propertyCount, kCountLimit, "Error: The class %s has the wrong propertyCount value: %d"},
      {c.methods, c.methodCount, kCountLimit, "Error: The class %s has the wrong methodCount value: %d"},
      {c.events, c.eventCount, kCountLimit, "Error: The class %s has the wrong eventCount value: %d"},
      {c.eventInstances, c.eventInstanceCount, kCountLimit,
       "Error: The class %s has the wrong eventInstanceCount value: %d"},
      {c.constants, c.constantCount, kConstantCountLimit, "Error: The class %s has the wrong constantCount value: %d"},
      {c.sharedProperties, c.sharedPropertyCount, kCountLimit,
       "Error: The class %s has the wrong sharedPropertyCounttionCount value: %d"},
      {c.sharedMethods, c.sharedMethodCount, kCountLimit,
       "Error: The class %s has the wrong sharedMethodCount value: %d"},
      {c.attributes, c.attributeCount, kCountLimit, "Error: The class %s has the wrong attributeCount value: %d"},
      {c.delegates, c.delegateCount, kCountLimit, "Error: The class %s has the wrong delegateCount value: %d"},
      {c.enums, c.enumCount, kCountLimit, "Error: The class %s has the wrong enumCount value: %d"},
      {c.attributes, c.attributeCount, kCountLimit, "Error: The class extension %s has wrong attributes: %d"},
  };
  for (const ClassPair &pair : pairs) {
    // Each message is a literal of the table above with one %s and one %d.
    if (PairIsWrong(pair.list, pair.count, pair.limit)) LogMessageX(pair.message, Shown(c.name), Low32(pair.count));
  }
}

// A null list with a count of 3 gives three lines, for indexes 0 to 2, in addition to the line
// from CheckClassPairs.
void CheckConstants(const char *className, const REALconstant *constants, uint64_t count) {
  if (count == 0) return;
  if (!constants) {
    for (uint64_t i = 0; i < count; ++i) LogMessageX("Error: Constant %s.%d is NULL.", className, Low32(i));
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const REALconstant &constant = constants[i];
    if (!constant.declaration) LogMessageX("Error: The constant %s.%d has nil declaration.", className, Low32(i));
    // Uses the default limit of 1000; the limit of 2000 is for the number of constants, not for
    // their attributes.
    if (PairIsWrong(constant.attributes, constant.attributeCount))
      LogMessageX("Error: The constant %s.%s has the wrong attributeCount value: %d", className,
                  Shown(constant.declaration), Low32(constant.attributeCount));
    CheckAttributes(className, constant.declaration, constant.attributes, constant.attributeCount);
  }
}

void CheckEvents(const char *className, const REALevent *events, uint64_t count) {
  // A null list with a non-zero count has already been reported by CheckClassPairs, so leaving
  // quietly loses nothing.
  if (count == 0 || !events) return;
  for (uint64_t i = 0; i < count; ++i) {
    const REALevent &event = events[i];
    if (!event.declaration) LogMessageX("Error: The event %s.%d has nil declaration.", className, Low32(i));
    if (PairIsWrong(event.attributes, event.attributeCount))
      LogMessageX("Error: The event %s.%s has the wrong attributeCount value: %d", className,
                  Shown(event.declaration), Low32(event.attributeCount));
    CheckAttributes(className, event.declaration, event.attributes, event.attributeCount);
  }
}

// Console-safe: the bit 4 set, and none of the bits of the newer declaration combination.
bool IsConsoleSafe(uint32_t flags) { return (flags & 0x70c) == 0x4; }

void ReportConsoleSafeMethods(const char *text, const char *className, const REALmethodDefinition *methods,
                              uint64_t count) {
  if (!methods || count == 0) return;
  for (uint64_t i = 0; i < count; ++i)
    if (IsConsoleSafe(methods[i].mFlags))
      LogMessageX("%s%s %s, %s", kDebugPrefix, text, className, Shown(methods[i].declaration));
}

void ReportConsoleSafeProperties(const char *text, const char *className, const REALproperty *properties,
                                 uint64_t count, const char *neverReported) {
  if (!properties || count == 0) return;
  for (uint64_t i = 0; i < count; ++i) {
    const REALproperty &property = properties[i];
    if (!IsConsoleSafe(property.mFlags)) continue;
    // Skips the one property whose name the caller excludes. The name is tested for null first
    // because strcmp needs two real strings.
    if (neverReported && property.name && strcmp(property.name, neverReported) == 0) continue;
    LogMessageX("%s%s %s, %s", kDebugPrefix, text, className, Shown(property.name));
  }
}

void ReportConsoleSafeMembers(const REALclassDefinition &c) {
  // Goes on only when the class has a flag other than 0x4: flags of 0 or 0x4 end here, while 0x104
  // is examined.
  if ((c.mFlags & ~0x4u) == 0) return;
  const char *name = Shown(c.name);
  ReportConsoleSafeMethods("Console-safe method in console-unsafe class: ", name, c.methods, c.methodCount);
  ReportConsoleSafeMethods("Console-safe shared method in console-unsafe class: ", name, c.sharedMethods,
                           c.sharedMethodCount);
  ReportConsoleSafeProperties("Console-safe property in console-unsafe class: ", name, c.properties,
                              c.propertyCount, nullptr);
  // Only the shared properties have an exempt name; the instance call above passes nullptr and
  // exempts nothing.
  ReportConsoleSafeProperties("Console-safe shared property in console-unsafe class: ", name, c.sharedProperties,
                              c.sharedPropertyCount, "Debugging");
}

// Works for setters too, because both markers have the same value, -1.
bool IsStandardAccessor(const void *accessor) { return accessor == REALstandardGetter; }

void CheckPropertyOffsets(const REALclassDefinition &c) {
  if (!c.properties) return;
  // Made signed so that the comparison below is signed on both sides.
  const int64_t dataSize = static_cast<int64_t>(c.dataSize);
  for (uint64_t i = 0; i < c.propertyCount; ++i) {
    const REALproperty &property = c.properties[i];
    // One standard accessor is enough to make param an offset. With two accessor functions, param
    // is not checked.
    if (!IsStandardAccessor(property.getter) && !IsStandardAccessor(property.setter)) continue;
    const int32_t offset = static_cast<int32_t>(property.param);
    // Requires room for at least four bytes from the offset, whatever the property's type. With a
    // dataSize of 12, offset 8 passes (8 + 4 = 12) and offset 9 is reported (13). Widening before
    // the addition keeps a large offset from overflowing 32 bits.
    if (int64_t{offset} + 4 > dataSize)
      LogMessageX("Error: Offset for variable too big: %s.%s %d %d", Shown(c.name), Shown(property.name), offset,
                  Low32(c.dataSize));
  }
}

}  // namespace

// Serves instance and shared methods alike, and the messages do not say which. className is
// printed as it is, so it must not be null; CheckClassDefinition passes the replaced name.
void CheckMethods(const char *className, const REALmethodDefinition *methods, uint64_t count) {
  if (count == 0) return;
  if (!methods) {
    for (uint64_t i = 0; i < count; ++i) LogMessageX("Error: method %s.%d is NULL.", className, Low32(i));
    return;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const REALmethodDefinition &method = methods[i];
    if (!method.declaration) LogMessageX("Error: The method %s.%d has nil declaration.", className, Low32(i));
    if (!method.function) LogMessageX("Error: The method %s.%s has nil function.", className, Shown(method.declaration));
    if (PairIsWrong(method.attributes, method.attributeCount))
      LogMessageX("Error: The method %s.%s has the wrong attributeCount value: %d", className,
                  Shown(method.declaration), Low32(method.attributeCount));
    CheckAttributes(className, method.declaration, method.attributes, method.attributeCount);
  }
}

// A null list is skipped without a message, unlike in CheckMethods; for a whole class,
// CheckClassPairs has already reported it.
void CheckProperties(const char *className, const REALproperty *properties, uint64_t count) {
  if (count == 0 || !properties) return;
  for (uint64_t i = 0; i < count; ++i) {
    const REALproperty &property = properties[i];
    const char *name = Shown(property.name);
    if (!property.name) LogMessageX("Error: The property %s.%d has nil name.", className, Low32(i));
    // Only the getter is required; a property with a null setter passes.
    if (!property.getter) LogMessageX("Error: The property %s.%s has nil getter.", className, name);
    if (!property.type) LogMessageX("Error: The property %s.%d has nil type.", className, Low32(i));
    // An editor is never accepted: any non-null pointer is logged.
    if (property.editor) LogMessageX("Error: The property %s.%s has editor.", className, name);
    if (PairIsWrong(property.enumEntries, property.enumCount))
      LogMessageX("Error: The property %s.%s has wrong enumCount: %d", className, name, Low32(property.enumCount));
    if (PairIsWrong(property.attributes, property.attributeCount))
      LogMessageX("Error: The property %s.%s has attributes: %d", className, name, Low32(property.attributeCount));
    CheckAttributes(className, property.name, property.attributes, property.attributeCount);
  }
}

// Takes an unregistered definition: forSystemUse must still be zero. A null class name is reported
// once and shown as "(null)" in the other lines.
void CheckClassDefinition(const REALclassDefinition &c) {
  const char *name = Shown(c.name);
  if (c.version != kCurrentREALControlVersion)
    LogMessageX("Error: The class %s has the wrong kCurrentREALControlVersion: %d vs. %d", name,
                static_cast<int>(c.version), static_cast<int>(kCurrentREALControlVersion));
  if (!c.name) LogMessageX("Error: A class without name.");
  if (c.forSystemUse != 0)
    LogMessageX("Error: The class %s has the wrong forSystemUse value: %d", name, Low32(c.forSystemUse));
  CheckClassPairs(c);
  // Matches the text anywhere in the superclass name, and only warns. A subclass with a dataSize
  // of 0 is not mentioned.
  if (c.superName && c.dataSize != 0 && strstr(c.superName, "TQW"))
    LogMessageX("Warning: The subclass %s of %s has data size: %d", name, c.superName, Low32(c.dataSize));
  // The class has no owner to name, so the first part is empty and the lines read like ".Name has
  // an attribute without value".
  CheckAttributes("", c.name, c.attributes, c.attributeCount);
  CheckMethods(name, c.methods, c.methodCount);
  CheckProperties(name, c.properties, c.propertyCount);
  CheckConstants(name, c.constants, c.constantCount);
  CheckEvents(name, c.events, c.eventCount);
  CheckMethods(name, c.sharedMethods, c.sharedMethodCount);
  CheckProperties(name, c.sharedProperties, c.sharedPropertyCount);
  ReportConsoleSafeMembers(c);
  CheckPropertyOffsets(c);
}
