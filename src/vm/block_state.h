// The block bookkeeping of a script process: condition blocks, counted
// loops, subroutine calls with their parameter and return blocks, and the process start values.
// All levels are 0-based; each stack has 64 levels, of which 63 may be open (opening
// the 64th reports 101600). The control-flow commands own the rules; this
// header only holds the data so that the interpreter, the process snapshot and the system variables
// share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace talven {

constexpr int kBlockLevels = 64;
constexpr int kParameterSlots = 10;  // slots 1..10 (index 0 is never used and stays clear)

struct ConditionLevel {
  int32_t start_command = 0;    // index of the block-start command (command 30) itself
  int32_t end_target = 0;       // command index of the block's end command (command 34)
  int8_t saved_loop_depth = 0;  // L when the block started
};

struct LoopLevel {
  int32_t body_start = 0;            // loop command + 1
  int32_t end_target = 0;            // index of the loop-end command (command 44)
  int8_t saved_condition_depth = 0;  // B when the loop started
  int64_t counter = 0;               // starts at 1
  int64_t count = 0;                 // -1 = endless
};

// One slot of a parameter or return block.
struct ParameterSlot {
  int64_t integer = 0;
  double decimal = 0.0;
  std::string text;  // owned; grows as needed
  uint8_t given = 0;

  void Clear() {
    integer = 0;
    decimal = 0.0;
    text.clear();
    given = 0;
  }
};

struct ParameterBlock {
  std::array<ParameterSlot, kParameterSlots + 1> slots;  // slots[1..10]

  void Clear() {
    for (ParameterSlot& s : slots) s.Clear();
  }
};

// Level k is filled by the call made at depth k.
struct CallLevel {
  int32_t return_command = 0;  // command index after the call
  uint16_t return_script = 0;  // script number of the caller
  int32_t caller_line = 0;     // source line of the call command
  int8_t condition_base = 0;   // B at the time of the call
  int8_t loop_base = 0;        // L at the time of the call
  ParameterBlock parameters;   // filled by the call (system variables 50-53)
  ParameterBlock returns;      // filled by the return (system variables 54-57)
};

struct BlockState {
  uint8_t condition_depth = 0;  // B, 0-63
  std::array<ConditionLevel, kBlockLevels> conditions{};
  uint8_t loop_depth = 0;  // L, 0-63
  std::array<LoopLevel, kBlockLevels> loops{};
  uint8_t call_depth = 0;  // K, 0-63
  // Call levels are allocated on first use (a level holds 20 texts): calls.size() may be below
  // 64; use Call(k), which grows the vector, to reach level k.
  std::vector<CallLevel> calls;

  // Process start values (process-start command, system variables 58-60), slots 1..10.
  std::array<int64_t, kParameterSlots + 1> start_integers{};
  std::array<double, kParameterSlots + 1> start_decimals{};
  std::array<std::string, kParameterSlots + 1> start_texts{};

  CallLevel& Call(int level) {
    if (static_cast<size_t>(level) >= calls.size()) calls.resize(static_cast<size_t>(level) + 1);
    return calls[static_cast<size_t>(level)];
  }
  // The block of level k-1 that system variables 50-57 read (nullptr at depth 0 or when never
  // filled).
  const CallLevel* Innermost() const {
    return call_depth > 0 && call_depth <= calls.size() ? &calls[call_depth - 1u] : nullptr;
  }
  void ClearStartValues() {
    start_integers.fill(0);
    start_decimals.fill(0.0);
    for (std::string& t : start_texts) t.clear();
  }
};

}  // namespace talven
