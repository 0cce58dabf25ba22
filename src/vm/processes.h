// Process snapshots: the text made by the process query (79, selector `snapshot`) and
// restored by the process start (77, parameter `snapshot`).
//
//   bytes 1 2 3 4 5 6 7 8, then numbers as hexadecimal digits written with the letters a-p
//   (a = 0 ... p = 15), most significant first; a byte is 2 letters, 16 bits 4, 32 bits 8:
//   B; per condition level: saved L, start command, end target
//   engine byte 1, K; per call level: condition base, loop base, return command, "aaaa", script
//   L; per loop level: saved B, body start, end target, counter (low 32), count (low 32)
//   engine byte 2, first `text end` word, program counter, n, n bytes of the script file name
#pragma once

#include <string>
#include <string_view>

namespace talven {

class Machine;
struct ProcessRecord;

std::string MakeProcessSnapshot(const Machine& m, const ProcessRecord& p);
// Restores `p` from `snapshot` (reports 900000 for a malformed text, 102130 for an unknown
// script name, with the command name of `command`). 0, or -1 after a report.
int RestoreProcessSnapshot(Machine& m, ProcessRecord& p, std::string_view snapshot, int command);

}  // namespace talven
