// The compiler's names: constants, global and local variables, the parameter names of the sub
// being compiled (aliases of the call's value slots), the parameter types of every sub, and the
// labels. Variables and labels are numbered into the Program as they are defined.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler.h"
#include "expr.h"

namespace kxc {

// Words of the language that no constant, variable or parameter may be named.
bool IsKeyword(const std::string& name);

// Where a label stands: the command it names and the block depths there.
struct LabelPlace {
  int script = 0;
  int32_t command_index = 0;
  int cond_depth = 0;
  int loop_depth = 0;
};

class SymbolTable {
 public:
  // `decls`, `prog` and `diag` outlive the table.
  SymbolTable(const std::vector<FileDecls>& decls, Program* prog, Diagnostics* diag)
      : decls_(decls), prog_(prog), diag_(diag), locals_(decls.size()) {}

  // The file whose local variables names resolve to (-1: none).
  void set_file(int file) { file_ = file; }

  // What `name` refers to: a sub parameter, a local of the current file, a global, a constant.
  NameRef Lookup(const std::string& name);

  // Declarations (pass 1 and 2): each checks the name and reports what is wrong with it.
  void DefineConst(const Stmt& s, ExprCompiler& expr);
  void DefineVar(const Stmt& s, int script, ExprCompiler& expr);
  // Reads the parameter types of every declared sub.
  void CollectSubParams();

  // The parameter types of the sub `name` (null when it declares none).
  const std::vector<VarType>* SubParamTypes(const std::string& name) const;
  // Parameter i of the sub `name` as declared (type and name).
  const std::pair<VarType, std::string>& SubParam(const std::string& name, size_t i) const;

  // Forgets the parameter names of the sub compiled before.
  void ClearSubParams() { aliases_.clear(); }
  // The parameter names of sub `s` become aliases of the call's value slots.
  void DeclareSubParams(const Stmt& s);

  // Defines label `name` (UTF-8) at `place`; a name defined twice is an error.
  void DefineLabel(const std::string& name, const Pos& pos, const LabelPlace& place,
                   ExprCompiler& expr);
  // After every file: each literal label use names a label, and SYSTEM_START exists.
  void CheckLabels();

 private:
  bool CheckNewName(const Stmt& s, bool local);

  const std::vector<FileDecls>& decls_;
  Program* prog_;
  Diagnostics* diag_;
  int file_ = -1;
  std::map<std::string, size_t> globals_;              // name -> index in prog_->user_vars
  std::vector<std::map<std::string, size_t>> locals_;  // per file, likewise
  std::map<std::string, ConstValue> consts_;
  std::map<std::string, VarInfo> aliases_;                  // the current sub's parameter names
  std::map<std::string, std::vector<VarType>> sub_params_;  // sub name -> parameter types
  std::unordered_map<std::string, size_t> label_index_;     // CP932 name -> index in prog_->labels
};

}  // namespace kxc
