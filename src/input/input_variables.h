// The input system variables, read and written by scripts:
//
//   111, 112 / 116, 117   mouse x / y in window 0;  113-115 / 118-120: windows 1-3
//   122[k]                counter of key k (0 for k below 1)
//   123, 124              last key-down code, last mouse button (1, 2, 4)
//   125..253              counter of named key v - 125
//   254..257[j]           counter of joystick j's up, down, left, right
//   258[b]                counter of button b mod 32 + 1 of joystick b / 32
//   259..386              press count of named key v - 259
//   388..391[j], 392[b]   press counts of the joystick keys as for 254..258
//   393..520              key number of named key v - 393
//   521..524[j], 525[b]   key numbers of the joystick keys as for 254..258
//
// Counters (122..258) take a positive value while the key is down and a negative one while it is
// up, else 0; press counts (259..386, 388..392) and 123, 124 take the value given; the rest are
// read-only. Named keys come from the table after the command table in kxc.kbn.
#pragma once

#include <array>
#include <cstdint>

#include "input/input_state.h"
#include "vm/variables.h"

namespace talven {

class InputVariables final : public SystemVariableSource {
 public:
  // `state` and `named_keys` are not owned and must outlive this source.
  InputVariables(InputState& state, const std::array<uint8_t, 256>& named_keys)
      : state_(state), named_keys_(named_keys) {}

  void Install(VariableStore& store);

  // The key a variable names (-1: none), for reading and writing alike.
  int KeyOf(int number, int64_t element) const;

  bool GetInteger(int number, int64_t element, int64_t* value) override;
  bool SetInteger(int number, int64_t element, int64_t value) override;

 private:
  InputState& state_;
  const std::array<uint8_t, 256>& named_keys_;
};

}  // namespace talven
