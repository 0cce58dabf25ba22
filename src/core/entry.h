// Program entry behind the thin main.cpp: the command line of
// design.md, the single-instance guard, start-up, main loop, shutdown, --screenshot and the
// restart. Returns the process exit status: 0 normal end (also a second start, which exits
// silently); 1 a fatal report ended the run or start-up failed; 2 bad command line.
#pragma once

namespace talven {

int RunPlayer(int argc, char** argv);

}  // namespace talven
