/*
 * Finds the first unset port in a set, and supplies a full set of do-nothing ports for running one
 * subsystem alone.
 */
#include "vm/ports.h"

#include "vm/machine.h"

namespace talven {

std::string_view MissingPort(const MachinePorts& ports) {
  if (ports.message == nullptr) return "message port (text subsystem)";
  if (ports.image_headers == nullptr) return "image header port (graphics subsystem)";
  if (ports.memory_files == nullptr) return "memory files port (save subsystem)";
  if (ports.pointer == nullptr) return "pointer port (input subsystem)";
  if (ports.host == nullptr) return "host port (engine core)";
  return {};
}

void NullMessagePort::ServeTextWait(Machine& m) {
  // Between processes there is no flag to clear.
  if (ProcessRecord* p = m.current_process()) p->text_wait = 0;
}

MachinePorts NullMachinePorts() {
  // Statics outlive every caller, so the returned pointers stay valid; all callers share these
  // objects.
  static NullMessagePort message;
  static NullImageHeaderPort image_headers;
  static NullMemoryFilesPort memory_files;
  static NullPointerPort pointer;
  static NullHostPort host;
  return {&message, &image_headers, &memory_files, &pointer, &host};
}

}  // namespace talven
