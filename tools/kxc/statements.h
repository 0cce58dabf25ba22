// The code generator of one compilation: the symbols (symbols.h), the records of the script being
// compiled (records.h), and the statement layout that drives them (statements.cpp, with the
// message text in message_text.cpp).
#pragma once

#include <string>
#include <vector>

#include "compiler.h"
#include "expr.h"
#include "records.h"
#include "symbols.h"

namespace kxc {

// An if, loop or while block whose 'end' has not come yet.
struct Block {
  enum Kind { kIf, kLoop, kWhile } kind;
  Pos pos;
  int start = 0;        // index of the block-start command (30 or 41)
  int last_branch = 0;  // command whose next-branch holder is still open (-1 none)
  bool has_else = false;
  int cond_depth_before = 0;
};

class Generator {
 public:
  // Every argument outlives the generator.
  Generator(const GameSource& src, const std::vector<FileDecls>& decls, Program* prog,
            Diagnostics* diag)
      : src_(src),
        decls_(decls),
        prog_(prog),
        diag_(diag),
        symbols_(decls, prog, diag),
        expr_([this](const std::string& n) { return symbols_.Lookup(n); }, diag),
        records_(expr_) {}

  // Declarations of every file, then the statements of each file, then the label check.
  void Run();

 private:
  void SetFile(int file);
  // Defines a label at the next command of the current file and block depths.
  void DefineLabel(const std::string& name, const Pos& pos);

  // ---- statement layout (statements.cpp) ----
  void GenerateFile(StatementReader* reader);
  void Statement(const Stmt& s);
  // An argument record with the code of a number (a condition: parameter 0); a text is an
  // error, reported as `text_error`.
  bool AddCondition(int c, const Expr& e);
  bool AddNumber(int c, int param, const Expr& e,
                 const char* text_error = "expected a number, found a text");
  // The count of a break, continue, leave or restart (1 when absent); -1 after an error.
  int64_t CountArg(const Stmt& s);
  void BreakContinue(const Stmt& s);
  // The values of a call or return. Each goes to the slot kind of its own type; a call of a sub
  // with declared parameters (`params`) gives each value its parameter's type instead: a number
  // converts to the other number type or to a text (digits), a text never becomes a number.
  void Values(int c, const Stmt& s, int base, const std::vector<VarType>* params = nullptr);
  static const char* TypeName(VarType type);
  void Assign(const Stmt& s);
  void Redim(const Stmt& s);
  void Command(const Stmt& s);

  // ---- message text (message_text.cpp) ----
  void EndMessage(int line);
  void TextLine(const Stmt& s);
  void Inline(const std::string& inner, Pos pos);

  const GameSource& src_;
  const std::vector<FileDecls>& decls_;
  Program* prog_;
  Diagnostics* diag_;
  SymbolTable symbols_;
  ExprCompiler expr_;  // looks names up in symbols_
  RecordWriter records_;
  int file_ = -1;
  std::vector<Block> blocks_;
  // A return inside a block, compiled where it stands and placed after the script's end behind
  // a hidden label.
  struct PendingReturn {
    std::string label;
    Pos pos;
    CompiledCommand command;
    std::vector<ArgRecord> args;
  };
  std::vector<PendingReturn> pending_returns_;
  int cond_depth_ = 0;
  int loop_depth_ = 0;
};

}  // namespace kxc
