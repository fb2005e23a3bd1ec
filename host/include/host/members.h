// A registered class's members, as the host read them from the plug-in's records.
#ifndef HOST_MEMBERS_H
#define HOST_MEMBERS_H

#include <cstdint>
#include <string>

#include "host/declaration.h"

namespace host {

struct MethodInfo {
  std::string text;  // the declaration as the plug-in wrote it
  Declaration declaration;
  void *function = nullptr;
  std::uint32_t flags = 0;
};

struct PropertyInfo {
  std::string name;
  TypeName type;
  std::uint32_t flags = 0;
  void *getter = nullptr;  // the standard-accessor marker, a function, or null
  void *setter = nullptr;
  std::uint64_t param = 0;

  bool readsThroughStandardAccessor() const;
  bool writesThroughStandardAccessor() const;
};

struct ConstantInfo {
  std::string text;  // "kName = value"
  std::string name;
  std::string value;
};

struct EventInfo {
  std::string text;
  Declaration declaration;
  std::uint64_t identifier = 0;  // what the host wrote for it at registration
};

}  // namespace host

#endif
