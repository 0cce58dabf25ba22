#include "system/system_subsystem.h"

#include "core/engine.h"
#include "system/calculation_commands.h"

namespace talven {
namespace {

class SystemSubsystem final : public SubsystemOf<SystemSubsystem> {
 public:
  std::string_view name() const override { return "system"; }

  int OnStartup(StartupPoint point, Engine& engine) override {
    if (point != StartupPoint::kCommands) return 0;
    InstallCalculationCommands(*engine.machine(), calculation_);
    calculation_.Seed(engine.platform().clock().NowMs());
    return 0;
  }

 private:
  CalculationState calculation_;
};

}  // namespace

std::unique_ptr<Subsystem> CreateSystemSubsystem(Engine& /*engine*/) {
  return std::make_unique<SystemSubsystem>();
}

}  // namespace talven
