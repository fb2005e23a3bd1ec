/*
 * Supplies the defaults for object kinds without named properties: reads and writes answer false
 * and touch nothing, so a subclass overrides just what it supports.
 */
#include "value.h"

namespace host::detail {

bool ObjectValue::readInteger(std::string_view, std::int64_t &) const { return false; }
bool ObjectValue::readString(std::string_view, StringHandle &) const { return false; }
bool ObjectValue::writeInteger(std::string_view, std::int64_t) { return false; }
bool ObjectValue::writeString(std::string_view, StringHandle) { return false; }

std::string ObjectValue::describe() const { return "object of class " + className(); }

}  // namespace host::detail
