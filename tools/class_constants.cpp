/*
 * Reads integer constants from the class description at run time, so their values are not repeated
 * here.
 */
#include "class_constants.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace watch {

std::int64_t constantValue(const host::ClassInfo &watcherClass, std::string_view name) {
  const std::optional<std::int64_t> value = watcherClass.integerConstant(name);
  if (!value) throw std::logic_error(std::string(name) + " is no integer constant");
  return *value;
}

// Each constant with an integer value is passed on, whatever its prefix; the others are left out
// without an error, unlike in constantValue.
FlagNames flagNamesOf(const host::ClassInfo &watcherClass) {
  std::vector<std::pair<std::string, std::int64_t>> constants;
  for (const host::ConstantInfo &constant : watcherClass.constants())
    if (auto value = watcherClass.integerConstant(constant.name)) constants.emplace_back(constant.name, *value);
  return FlagNames(constants);
}

}  // namespace watch
