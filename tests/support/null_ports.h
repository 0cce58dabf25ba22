// The null ports as a subsystem, for engine tests that attach only some subsystems. An engine
// fails start-up when a port of the script machine is unset; listed last, this subsystem gives
// the machine the null implementation of every port the subsystems before it left unset.
#pragma once

#include <memory>
#include <string_view>

#include "core/engine.h"
#include "vm/ports.h"

namespace talven::test {

class NullPortsSubsystem final : public SubsystemOf<NullPortsSubsystem> {
 public:
  std::string_view name() const override { return "null ports"; }
  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point != StartupPoint::kCommands) return 0;
    MachinePorts& ports = engine.machine()->ports;
    const MachinePorts null = NullMachinePorts();
    if (ports.message == nullptr) ports.message = null.message;
    if (ports.image_headers == nullptr) ports.image_headers = null.image_headers;
    if (ports.memory_files == nullptr) ports.memory_files = null.memory_files;
    if (ports.pointer == nullptr) ports.pointer = null.pointer;
    if (ports.host == nullptr) ports.host = null.host;
    return 0;
  }
};

inline std::unique_ptr<Subsystem> CreateNullPorts(Engine& /*engine*/) {
  return std::make_unique<NullPortsSubsystem>();
}

}  // namespace talven::test
