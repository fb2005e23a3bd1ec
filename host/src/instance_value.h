// An instance of a class a plug-in registered: the plug-in's data after the handle's header, and
// the program's event handlers.
#ifndef HOST_SRC_INSTANCE_VALUE_H
#define HOST_SRC_INSTANCE_VALUE_H

#include <memory>
#include <mutex>
#include <vector>

#include "host/class_info.h"
#include "value.h"

namespace host::detail {

class InstanceValue final : public ObjectValue {
 public:
  explicit InstanceValue(const ClassInfo &owner);

  const ClassInfo &owner() const { return owner_; }
  std::string className() const override { return owner_.name(); }
  std::byte *data() const { return reinterpret_cast<std::byte *>(handle()) + kInstanceDataOffset; }

  bool readInteger(std::string_view name, std::int64_t &out) const override;
  // Runs the class's destructor with the instance's handle.
  void finalize() override;

  void setHandler(std::size_t slot, std::shared_ptr<EventHandlerBase> handler, void *trampoline);
  std::shared_ptr<EventHandlerBase> handler(std::size_t slot) const;
  void *trampoline(std::size_t slot) const;  // null when the program installed no handler

 private:
  struct Installed {
    std::shared_ptr<EventHandlerBase> handler;
    void *trampoline = nullptr;
  };

  const ClassInfo &owner_;
  mutable std::mutex mutex_;
  std::vector<Installed> handlers_;
};

// A new instance of the class with one reference; its data is zeroed and its class's constructor
// has run.
ObjectHandle newPluginInstance(const ClassInfo &owner);

// Reads a property of an instance through the standard accessor; false when it is not read that way.
bool readStandardProperty(const InstanceValue &instance, const PropertyInfo &property, std::int64_t &out);

}  // namespace host::detail

#endif
