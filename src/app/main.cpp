// The TALVEN player: the engine core's entry with the subsystems this program attaches.
#include "app/subsystem_list.h"
#include "core/entry.h"

int main(int argc, char** argv) {
  return talven::RunPlayer(argc, argv, talven::InstalledSubsystems());
}
