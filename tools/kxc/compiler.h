// Internal interfaces of kxc: source positions and diagnostics, tokens, the syntax tree, the
// symbol tables and the compiled script. Not installed; tests use kxc.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/checksum.h"
#include "format/script_format.h"
#include "platform/text_codec.h"
#include "tables.h"

namespace kxc {

struct Pos {
  int file = 0;  // index into the source list
  int line = 0;  // 1-based
  int col = 0;   // 1-based, in characters
};

// Compile errors in source order. The first kShownLimit are kept as text; the rest are only
// counted, and text() ends with one line saying how many were left out.
class Diagnostics {
 public:
  static constexpr int kShownLimit = 100;

  explicit Diagnostics(const std::vector<std::string>* file_names) : names_(file_names) {}
  void Error(const Pos& pos, const std::string& message);
  void Error(const std::string& message) { Add("kxc: error: " + message); }
  int count() const { return count_; }
  const std::vector<std::string>* file_names() const { return names_; }
  // Adds the errors of other after these ones (the lines it kept and the count of the rest).
  void Append(const Diagnostics& other);
  std::string text() const;
  // The source name of file index `file` as errors show it.
  std::string FileName(int file) const;

 private:
  void Add(const std::string& line);

  const std::vector<std::string>* names_;
  std::string text_;
  int count_ = 0;
};

// ---- tokens ----
enum class Tok : uint8_t { kEnd, kNewline, kIdent, kSysVar, kInt, kDec, kString, kOp, kTextLine };

struct Token {
  std::string text;  // identifier, operator, decoded string (UTF-8), text line content
  int64_t int_value = 0;
  double dec_value = 0;
  std::vector<int> text_cols;  // kTextLine: column of each byte of text (for CP932 errors)
  Pos pos;
  Tok kind = Tok::kEnd;
};

// Reads one source file a token at a time: each Next() gives the following token, and kEnd for
// ever after the last one. Only the position in the text is kept, never a list of the file's
// tokens. Errors go to diag as the text is read.
class Lexer {
 public:
  // The text starts at `start` (line 1, column 1 of a file; a message line's insert starts where
  // it stands in its line).
  Lexer(const std::string& source, const Pos& start, Diagnostics* diag);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;
  // Overwrites *t with the next token (its strings keep their storage).
  void Next(Token* t);

 private:
  Pos Here() const { return Pos{file_, line_, col_}; }
  unsigned char Peek(size_t k) const { return i_ + k < s_.size() ? s_[i_ + k] : 0; }
  void Advance();
  std::string Utf8Char() const;
  void Set(Token* t, Tok kind, const Pos& pos);
  void Number(Token* t);
  void String(Token* t);
  void TextLine(Token* t);

  const std::string& s_;
  int file_;
  Diagnostics* diag_;
  size_t i_ = 0;
  int line_ = 1;
  int col_ = 1;
  int depth_ = 0;           // open ( and [
  bool line_start_ = true;  // nothing but blanks read on this line yet
  bool any_ = false;        // a token was given
  Tok last_kind_ = Tok::kEnd;
  bool last_comma_ = false;  // the last token given was ','
  bool done_ = false;        // kEnd was given
};

// Every token of a short text that starts at `start` (the inserts of message lines), ending with
// kEnd.
std::vector<Token> Lex(const std::string& source, const Pos& start, Diagnostics* diag);

// The offset of the first byte sequence of `text` that is not UTF-8 (overlong forms, surrogates,
// code points above U+10FFFF, cut-short sequences, stray continuation bytes, C0, C1, F5-FF), with
// the number of its bytes in `length`; npos when all of it is UTF-8.
size_t FirstInvalidUtf8(std::string_view text, size_t* length);

// ---- syntax tree ----
enum class ExprKind {
  kInt,
  kDec,
  kString,
  kVar,
  kSysVar,
  kBareRef,
  kUnary,
  kBinary,
  kConvStr,
  kConvNum
};

struct Expr {
  Expr() = default;
  Expr(const Expr&) = delete;
  Expr& operator=(const Expr&) = delete;
  ~Expr();

  ExprKind kind = ExprKind::kInt;
  Pos pos;
  int64_t int_value = 0;
  double dec_value = 0;
  std::string text;                         // string literal (UTF-8), variable name, operator
  std::vector<std::unique_ptr<Expr>> args;  // operands or indexes
  bool has_index = false;                   // kVar/kSysVar written with [ ]
};
using ExprPtr = std::unique_ptr<Expr>;

struct Arg {  // named argument of a command: name op= expr
  std::string name;
  Pos pos;
  int op = 0;     // assignment operator 0-8
  ExprPtr value;  // null for a bare flag (means 1)
};

enum class StmtKind {
  kVarDecl,
  kConst,
  kLabel,
  kSub,
  kIf,
  kElif,
  kElse,
  kEnd,
  kLoop,
  kWhile,
  kBreak,
  kContinue,
  kLeave,
  kRestart,
  kGoto,
  kCall,
  kReturn,
  kAssign,
  kRedim,
  kCommand,
  kTextLine
};

struct Stmt {
  StmtKind kind;
  Pos pos;
  std::string name;  // label / sub / command / variable / const name
  // declarations
  bool global = false;
  VarType type = VarType::kNone;
  std::vector<ExprPtr> dims;       // declared sizes / redim sizes
  ExprPtr value;                   // initial value, condition, count, assigned value, jump target
  ExprPtr target;                  // assignment target
  int op = 0;                      // assignment operator
  std::vector<Arg> args;           // command arguments
  std::vector<ExprPtr> call_args;  // call / return values (null = slot not given)
  std::vector<std::pair<VarType, std::string>> sub_params;
  std::vector<Pos> sub_param_pos;
  std::string end_word;  // "end" followed by an optional word (if, loop, while)
  // text line: raw text (UTF-8) and per-byte columns
  std::string text;
  std::vector<int> text_cols;
};

// Reads the statements of one source file in order, one at a time. The parser takes its tokens
// from the lexer through a window of three (the one before, the current one, the next one), so
// neither the tokens nor the syntax trees of a whole file are ever kept.
class Parser;
class StatementReader {
 public:
  // The statements of a source text. Lexer errors go to lex_diag, statement errors to diag.
  StatementReader(const std::string& source, int file, Diagnostics* lex_diag, Diagnostics* diag);
  // The statements of a token list that ends with kEnd.
  StatementReader(std::vector<Token> tokens, Diagnostics* diag);
  ~StatementReader();
  StatementReader(const StatementReader&) = delete;
  StatementReader& operator=(const StatementReader&) = delete;
  // The next statement read without errors (one with errors is reported and left out); false at
  // the end.
  bool Next(Stmt* s);

 private:
  std::unique_ptr<Lexer> lexer_;
  std::unique_ptr<Parser> parser_;
};

// What the code generator needs of a file before it compiles any of its statements.
struct FileDecls {
  std::vector<Stmt> decls;  // const, global and local declarations, in source order
  std::vector<Stmt> subs;   // subs that declare parameters, in source order
};

// Reads a whole file once for its errors and its declarations: reports its lexer errors, then its
// statement errors (in that order), and keeps nothing but the declarations.
FileDecls ReadDeclarations(const std::string& source, int file, Diagnostics* diag);

// ---- symbols ----
struct VarInfo {
  int number = 0;
  VarType type = VarType::kNone;
  std::vector<int32_t> dims;
  bool system = false;
  bool writable = true;
  int script = -1;  // local variables: the script number
  // initial value
  int64_t init_int = 0;
  double init_dec = 0;
  std::string init_text;  // CP932
  // alias of a call parameter: system variable element
  bool alias = false;
  int alias_index = 0;
};

struct ConstValue {
  VarType type = VarType::kInt;
  int64_t i = 0;
  double d = 0;
  std::string s;  // UTF-8
};

struct Label {
  std::string name;  // CP932
  uint32_t hash = 0;
  int32_t command_index = 0;
  uint16_t script = 0;
  int8_t cond_depth = 0;
  int8_t loop_depth = 0;
  Pos pos;
};

// ---- compiled output ----
struct ArgRecord {
  uint8_t param = 0;
  uint8_t eval_type = 1;
  uint8_t op = 0;
  int32_t length = 0;
  int32_t offset = 0;
};

struct CompiledCommand {
  int32_t line = 0;
  uint32_t first_arg = 0;  // its records are args[first_arg, first_arg + arg_count)
  uint16_t arg_count = 0;
  uint8_t number = 0;
};

struct CompiledScript {
  std::vector<CompiledCommand> commands;
  std::vector<ArgRecord> args;  // the argument records of every command, in command order
  std::vector<uint8_t> expr_data;
};

struct LabelUse {    // literal label names used by goto / call, checked after compilation
  std::string name;  // CP932
  Pos pos;
};

struct GameSource;
struct GameConfig;

// The whole compilation state shared by the code generator and the writers.
struct Program {
  std::vector<CompiledScript> scripts;
  std::vector<VarInfo> user_vars;  // globals and locals, in number order
  std::vector<Label> labels;       // in definition order
  std::vector<LabelUse> label_uses;
  int highest_var = 999;
  int message_count = 0;
};

// Compiles every file into prog: the declarations of all files first, then the statements of each
// file as they are read again from its source (which read without errors). Errors go to diag.
void Generate(const GameSource& src, const std::vector<FileDecls>& decls, Program* prog,
              Diagnostics* diag);

// Builds the bytes of every kxbin file.
void WriteAll(const Program& prog, const GameSource& src,
              std::map<std::string, std::vector<uint8_t>>* files, Diagnostics* diag);

}  // namespace kxc
