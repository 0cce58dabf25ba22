// The handlers the machine installs itself: bind only, no operation, end program.
#include "vm/machine.h"

namespace talven {

int BindOnlyHandler(Machine& m, void* /*state*/) {
  return m.BindArguments();
}

int NoOperationHandler(Machine& m, void* /*state*/) {
  (void)m;
  return 0;
}

// Command 12: parameter 1, when given, sets the restart flag from its low byte; the quit flag is
// set; returns 0 (the pass ends because the quit flag is set).
int EndProgramHandler(Machine& m, void* /*state*/) {
  if (m.BindArguments() != 0) return -1;
  if (m.bound.Given(0)) m.run.restart = static_cast<uint8_t>(m.bound.Value(0) & 0xFF);
  m.run.SetQuit(true);
  return 0;
}

}  // namespace talven
