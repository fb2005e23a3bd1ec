// Host values that programs make and read: arrays, folder items, dates, MemoryBlocks and new
// objects of the host's own classes.
#ifndef HOST_VALUES_H
#define HOST_VALUES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/object.h"
#include "host/string.h"

namespace host {

// Exposed: the array object shows its element storage 56 bytes in. ServicesOnly: that field is
// null, and elements are reached only through the array services.
enum class ArrayStorage { Exposed, ServicesOnly };

Object newStringArray(const std::vector<String> &elements, ArrayStorage storage = ArrayStorage::Exposed);
// Elements of one class, named as declarations name it ("FolderItem"); nil elements allowed.
Object newObjectArray(std::string_view elementClass, const std::vector<Object> &elements,
                      ArrayStorage storage = ArrayStorage::Exposed);
std::vector<String> arrayStrings(const Object &array);
std::vector<Object> arrayObjects(const Object &array);

// "NativePath" is the path; "URLPath" is the file URL made from it (percent escapes for every
// byte but unreserved ones and '/'), unless given.
Object newFolderItem(std::string_view nativePath);
Object newFolderItem(std::string_view nativePath, std::string_view urlPath);

struct DateFields {
  std::int64_t year = 2001;
  std::int64_t month = 1;
  std::int64_t day = 1;
  std::int64_t hour = 0;
  std::int64_t minute = 0;
  std::int64_t second = 0;
};
Object newDate(const DateFields &fields);      // class "Date"
Object newDateTime(const DateFields &fields);  // class "DateTime"

Object newMemoryBlock(std::int64_t size);
std::vector<std::uint8_t> memoryBlockBytes(const Object &memoryBlock);

// What "PluginNewInstance" makes for a class name: an exception class, "MemoryBlock", a registered
// plug-in class; nil for any other name.
Object newInstance(std::string_view className);

}  // namespace host

#endif
