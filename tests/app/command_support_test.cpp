// The command catalogue's "player" word (Runs or NotYet), from which kxc's reference and the
// language page say which commands the player runs, agrees with the handlers that the player's
// subsystems really install.
#include <gtest/gtest.h>

#include <string>

#include "app/subsystem_list.h"
#include "core/engine.h"
#include "vm/command_catalogue.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

TEST(CommandSupport, CatalogueSaysWhatThePlayerInstalls) {
  test::TempDir dir;
  test::GameBuilder g;
  const int s = g.AddScript("main.txt");
  g.AddLabel("SYSTEM_START", s, 0);
  g.Cmd(s, Cmd::kQuit, {}, 1);
  ASSERT_TRUE(g.WriteTo(dir.path()));

  PlatformOptions po;
  po.virtual_clock = true;
  std::string diagnostics;
  po.diagnostics = [&](std::string_view text) { diagnostics.append(text); };
  std::unique_ptr<Platform> platform = CreateHeadlessPlatform(po);
  EngineOptions eo;
  eo.game_dir = dir.path();
  eo.close_after_frames = 2;
  eo.subsystems = InstalledSubsystems();
  Engine engine(*platform, eo);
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
