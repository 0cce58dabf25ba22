// Data tables of kxc besides the command table: the error texts of kxe.kbn and the system
// variables of the variable store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxc {

struct ErrorText {
  int32_t code;
  const char* text;  // UTF-8; printf directives as the raising code passes its arguments
};
// The texts written into kxe.kbn (error_texts.cpp), at most 256.
const std::vector<ErrorText>& ErrorTexts();

enum class VarType : uint8_t { kNone = 0, kInt = 1, kDec = 2, kText = 3 };

struct SystemVar {
  int number;        // 0..999
  const char* name;  // script name, used as $name
  VarType type;
  std::vector<int32_t> dims;  // empty = single value
  bool writable;
  const char* meaning;
};
// Every system variable declared in kxv.kbn (system_vars.cpp).
const std::vector<SystemVar>& SystemVars();
const SystemVar* FindSystemVar(const std::string& name);
const SystemVar* FindSystemVar(int number);

}  // namespace kxc
