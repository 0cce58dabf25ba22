// A fixture game with one script whose SYSTEM_START runs a single command, written into a
// temporary game folder, and a headless platform on a virtual clock whose diagnostics are
// collected: what the engine-level tests start an Engine over.
//
//   test::HeadlessGame h(Cmd::kUnassigned97);
//   EngineOptions eo = h.Options(/*close_after_frames=*/5);
//   eo.subsystems = {..., &test::CreateNullPorts};
//   Engine engine(*h.platform, eo);
//
// An engine fails start-up when a port of the script machine is unset; a test that attaches only
// some subsystems lists CreateNullPorts last, which gives the machine the null implementation of
// every port the subsystems before it left unset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine.h"
#include "platform/platform.h"
#include "support/null_ports.h"
#include "support/test_platform.h"
#include "vm/vm_game_fixture.h"

namespace talven::test {

struct HeadlessGame {
  // `adjust` may change the game's fields (screen size, frame thread) before it is written.
  explicit HeadlessGame(uint8_t command, void (*adjust)(GameBuilder&) = nullptr) {
    const int s = game.AddScript("main.txt");
    game.AddLabel("SYSTEM_START", s, 0);
    game.Cmd(s, command, {}, 1);
    if (adjust != nullptr) adjust(game);
    written = game.WriteTo(dir.path());
    platform = VirtualClockPlatform(&diagnostics);
  }
  // Options that run this game and close the engine after `frames` frames, with no subsystem
  // but the null ports.
  EngineOptions Options(int64_t frames) const {
    EngineOptions eo;
    eo.game_dir = dir.path();
    eo.close_after_frames = frames;
    eo.subsystems = {&CreateNullPorts};
    return eo;
  }

  TempDir dir;
  GameBuilder game;
  bool written = false;  // the game's files are in `dir`
  std::string diagnostics;
  std::unique_ptr<Platform> platform;
};

}  // namespace talven::test
