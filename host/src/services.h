// The host services, with the signatures plug-ins call them by (they cast what the resolver
// returns). Each starts by telling the service table it was called (see service_table.h).
#ifndef HOST_SRC_SERVICES_H
#define HOST_SRC_SERVICES_H

#include <CoreFoundation/CFString.h>

#include <cstdint>

#include "host/class_records.h"
#include "host/handles.h"

namespace host::services {

using RBBoolean = unsigned char;  // one byte, 0 or 1
using ObjectArrayGetter = ObjectHandle (*)(ObjectHandle array, std::int64_t index);
using StringArrayInserter = void (*)(ObjectHandle array, std::int64_t index, StringHandle value);

// Start-up and classes.
double getRBVersion();
void registerPluginVersion(std::int32_t controlVersion);
RBBoolean inRuntime();
void registerClass(records::ClassDefinition *definition);
void *getEventInstance(ObjectHandle instance, std::uint64_t identifier);

// Strings.
void lockString(StringHandle string);
void unlockString(StringHandle string);
std::uint32_t getStringEncoding(StringHandle string);
const char *stringGetCString(StringHandle string);
CFStringRef getStringCFString(StringHandle string, RBBoolean stripAmpersands);
StringHandle buildString(const char *bytes, std::int32_t count);
StringHandle buildStringWithEncoding(const char *bytes, std::int32_t count, std::uint32_t encoding);
StringHandle convertString(StringHandle string, std::uint32_t encoding);
void setStringEncoding(StringHandle string, std::uint32_t encoding);
void *loadGlobalMethod(const char *module, const char *declaration);
// Not reached by the resolver: asking it for the quoted name gives null.
std::int64_t lenB(StringHandle string);  // "LenB( s as string ) as integer"

// Objects.
void lockObject(ObjectHandle object);
// A null object is ignored, but the call is still counted.
void unlockObject(ObjectHandle object);
// The caller owns the one reference the returned handle carries.
ObjectHandle newInstance(const char *className);
void *loadObjectMethod(ObjectHandle object, const char *declaration);
// Sets *value to null first, so it is null after a refused call; a null value pointer answers 0.
RBBoolean getPropValueString(ObjectHandle object, const char *name, StringHandle *value);
// Unlike the string version, leaves *value alone when the call is refused early, so look at the
// result before reading it.
RBBoolean getPropValueInteger(ObjectHandle object, const char *name, std::int64_t *value);
RBBoolean setPropValueString(ObjectHandle object, const char *name, StringHandle value);
RBBoolean setPropValueInteger(ObjectHandle object, const char *name, std::int64_t value);
// The caller keeps its own reference; the host adds another for the waiting exception.
void raiseException(ObjectHandle exception);
ObjectHandle callFunctionWithExceptionHandler(void (*function)(void *), void *argument);
void *memoryBlockGetPtr(ObjectHandle block);
// Answers 0 for an empty block and also on failure, so the size alone does not tell them apart.
std::int64_t memoryBlockGetSize(ObjectHandle block);
void memoryBlockConstructor(ObjectHandle block, std::int64_t bytes);  // "Constructor(bytes as Integer)"

// Arrays.
std::int64_t arrayUBound(ObjectHandle array);
StringHandle directReadStringArray(ObjectHandle array, std::int64_t index);
ObjectArrayGetter objectArrayGetProc(ObjectHandle array);
StringArrayInserter stringArrayInsertProc(ObjectHandle array);
ObjectHandle createArray(std::int32_t elementType, std::int64_t upperBound);
// Must keep the signature of the ObjectArrayGetter type above; the service table stores it as void
// *, so the compiler cannot notice a mismatch.
ObjectHandle objectArrayGet(ObjectHandle array, std::int64_t index);                 // "ObjectArrayGetter"
// Must likewise keep the signature of StringArrayInserter.
void stringArrayInsert(ObjectHandle array, std::int64_t index, StringHandle value);  // "StringArrayInserter"

}  // namespace host::services

#endif
