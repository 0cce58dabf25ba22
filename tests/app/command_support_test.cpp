// The command catalogue's "player" word (Runs or NotYet), from which kxc's reference and the
// language page say which commands the player runs, agrees with the handlers that the player's
// subsystems really install.
#include <gtest/gtest.h>

#include <string>

#include "app/subsystem_list.h"
#include "core/engine.h"
#include "support/headless_game.h"
#include "vm/command_catalogue.h"

namespace talven {
namespace {

TEST(CommandSupport, CatalogueSaysWhatThePlayerInstalls) {
  test::HeadlessGame h(Cmd::kQuit);
  ASSERT_TRUE(h.written);
  const std::string& diagnostics = h.diagnostics;
  EngineOptions eo = h.Options(2);
  eo.subsystems = InstalledSubsystems();
  Engine engine(*h.platform, eo);
  ASSERT_EQ(engine.Startup(), 0) << diagnostics;
  ASSERT_NE(engine.machine(), nullptr);

  std::string wrong;
  for (const CommandCatalogueEntry& entry : kCommandCatalogue) {
    const bool installed = engine.machine()->handler(entry.number).fn != &Machine::DefaultHandler;
    const bool unassigned = std::string(entry.script_name).rfind("unassigned", 0) == 0;
    // An unassigned slot's behaviour is the default handler's report; it counts as run.
    const bool runs = installed || unassigned;
    if (unassigned && installed) {
      wrong += std::string("  ") + entry.script_name + " is named unassigned but has a handler\n";
    } else if (runs != (entry.player == PlayerSupport::kRuns)) {
      wrong += std::string("  ") + entry.script_name + " (" + std::to_string(entry.number) +
               "): the catalogue says " + (runs ? "NotYet" : "Runs") + ", the player " +
               (runs ? "installs a handler" : "has none") + "\n";
    }
  }
  EXPECT_EQ(wrong, "") << "src/vm/command_catalogue.h disagrees with the installed handlers:\n"
                       << wrong
                       << "change the command's word to match, then regenerate the end of "
                          "docs/script-language.md with `kxc --reference`";
  engine.Shutdown();
}

}  // namespace
}  // namespace talven
