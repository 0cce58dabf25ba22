// The handlers the machine installs itself: bind only, no operation, end program.
#include "vm/command_catalogue.h"
#include "vm/machine.h"

namespace talven {

int BindOnlyHandler(Machine& m, void* /*state*/) {
  return m.BindArguments();
}

int NoOperationHandler(Machine& m, void* /*state*/) {
  (void)m;
  return 0;
}

// `quit`: `restart`, when given, sets the restart flag from its low byte; the quit flag is set;
// returns 0 (the pass ends because the quit flag is set).
int EndProgramHandler(Machine& m, void* /*state*/) {
  constexpr int kRestart = ParamIndex(Cmd::kQuit, "restart");
  if (m.BindArguments() != 0) return -1;
  if (m.bound.Given(kRestart)) m.run.restart = static_cast<uint8_t>(m.bound.Value(kRestart) & 0xFF);
  m.run.SetQuit(true);
  return 0;
}

}  // namespace talven
