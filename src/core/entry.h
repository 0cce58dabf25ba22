// Program entry behind the thin main.cpp: the player's command line, the single-instance guard,
// start-up, main loop, shutdown, --screenshot and the restart, with the subsystems the program
// attaches. Returns the process exit status: 0 normal end (also a second start of the same game,
// which ends at once); 1 a fatal report ended the run or start-up failed; 2 bad command line.
// `windowed` makes the windowed backend (null: the program has none and always runs headless).
#pragma once

#include <vector>

#include "core/subsystem.h"
#include "platform/platform.h"

namespace talven {

int RunPlayer(int argc, char** argv, std::vector<SubsystemFactory> subsystems,
              WindowedPlatformFactory windowed);

}  // namespace talven
