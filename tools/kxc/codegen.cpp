// Statement code generator: parsed files to compiled scripts (the compiled files command and
// argument records) with the block layouts of the control-flow commands, plus variable and label
// tables.
#include <cassert>
#include <set>
#include <unordered_map>

#include "command_table.h"
#include "expr.h"
#include "kxc/kxc.h"

namespace kxc {
namespace {

// Built once on first use. A name in this set can be neither declared nor used as a subroutine
// parameter.
const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {
      "global", "local",  "const", "label", "sub",      "if",    "elif",    "else",
      "end",    "loop",   "while", "break", "continue", "leave", "restart", "goto",
      "call",   "return", "redim", "int",   "dec",      "text",  "str",     "num"};
  return k;
}

// An if, loop or while that is still open. Its start command is emitted before the positions of
// its later parts are known, so the block remembers which commands have holder records to fill in.
struct Block {
  enum Kind { kIf, kLoop, kWhile } kind;
  Pos pos;
  int start = 0;        // index of the block-start command (30 or 41)
  int last_branch = 0;  // command whose next-branch holder is still open (-1 none)
  bool has_else = false;
  // Value of cond_depth_ just before the block opened. BreakContinue subtracts it to learn how
  // many condition levels lie between a while and the current statement.
  int cond_depth_before = 0;
};

// Compiles all files into one Program. Names are collected first, so code may use a global or a
// sub from a later file; then each file is read again and its commands are emitted in order.
// Forward positions inside a block are patched through ArgOf, while labels are checked once all
// files are done. Most steps depend on file_, which must name the file being worked on.
class Generator {
 public:
  // The callback calls Lookup anew for each name, so one expression compiler serves every pass and
  // sees the names known at that moment. It captures this, so the object must stay where it was
  // built.
  Generator(const GameSource& src, const std::vector<FileDecls>& decls, Program* prog,
            Diagnostics* diag)
      : src_(src),
        decls_(decls),
        prog_(prog),
        diag_(diag),
        expr_([this](const std::string& n) { return Lookup(n); }, diag) {}

  void Run() {
    // Pass 1: constants and global variables of every file, in file order.
    for (size_t f = 0; f < decls_.size(); ++f) {
      // Must be set before any name is defined or looked up. During this pass locals_ is still
      // empty, and the range test in Lookup skips it. Constants are defined in reading order, so
      // Lookup finds nothing for one that stands further down.
      file_ = static_cast<int>(f);
      for (const Stmt& s : decls_[f].decls) {
        if (s.kind == StmtKind::kConst)
          DefineConst(s);
        else if (s.kind == StmtKind::kVarDecl && s.global)
          DefineVar(s, -1);
      }
    }
    // Pass 2: local variables of each file.
    locals_.resize(decls_.size());
    // Runs after all constants and globals are known, so the array size of a local may use a
    // constant from a later file.
    for (size_t f = 0; f < decls_.size(); ++f) {
      file_ = static_cast<int>(f);
      for (const Stmt& s : decls_[f].decls)
        if (s.kind == StmtKind::kVarDecl && !s.global) DefineVar(s, static_cast<int>(f));
    }
    // The parameter types of every sub, for the calls that name one.
    for (const FileDecls& f : decls_) {
      for (const Stmt& s : f.subs) {
        // The lookup creates an entry even for a sub without parameters. Its list stays empty, and
        // Values then gives each value its own type.
        std::vector<VarType>& types = sub_params_[s.name];
        for (const auto& [type, name] : s.sub_params) types.push_back(type);
      }
    }
    // Pass 3: code, each file's statements compiled as they are read again.
    prog_->scripts.resize(decls_.size());
    // Label uses are only collected in this pass and checked after it, so a goto may name a label
    // of a later file.
    for (size_t f = 0; f < decls_.size(); ++f) {
      file_ = static_cast<int>(f);
      StatementReader reader(src_.scripts[f].text, file_, diag_, diag_);
      GenerateFile(&reader);
    }
    // Labels: unique, literal uses exist, SYSTEM_START present.
    for (const LabelUse& u : prog_->label_uses)
      if (!label_index_.count(u.name))
        diag_->Error(u.pos,
                     "unknown label '" + u.name + "': expected a name defined with label or sub");
    // Reported only when there is no other error, because an earlier error may itself have kept
    // the label from being defined.
    if (!label_index_.count("SYSTEM_START") && diag_->count() == 0)
      diag_->Error("the game has no label SYSTEM_START (where the SYSTEM process starts)");
  }

 private:
  // ---- names ----
  NameRef Lookup(const std::string& name) {
    // The first match wins: parameters of the current sub, locals of the current file, globals,
    // then constants. An unknown name leaves kind at its default. The pointer refers to the stored
    // entry itself, so do not keep it across DefineVar, which may grow user_vars.
    NameRef r;
    {
      auto a = aliases_.find(name);
      if (a != aliases_.end()) return r.kind = NameRef::kVar, r.var = &a->second, r;
    }
    if (file_ >= 0 && file_ < static_cast<int>(locals_.size())) {
      auto l = locals_[file_].find(name);
      if (l != locals_[file_].end())
        return r.kind = NameRef::kVar, r.var = &prog_->user_vars[l->second], r;
    }
    auto g = globals_.find(name);
    if (g != globals_.end()) return r.kind = NameRef::kVar, r.var = &prog_->user_vars[g->second], r;
    auto c = consts_.find(name);
    if (c != consts_.end()) return r.kind = NameRef::kConst, r.constant = &c->second, r;
    return r;
  }

  // Reports the clash itself, so callers just stop on false. A local is compared with constants
  // and the other locals of its file but not with globals, which it may hide.
  bool CheckNewName(const Stmt& s, bool local) {
    if (Keywords().count(s.name))
      return diag_->Error(s.pos, "'" + s.name + "' is a keyword; expected another name"), false;
    if (FindCommand(s.name))
      return diag_->Error(s.pos, "'" + s.name + "' is a command name; expected another name"),
             false;
    bool taken = consts_.count(s.name) ||
                 (local ? locals_[file_].count(s.name) > 0 : globals_.count(s.name) > 0);
    if (taken) return diag_->Error(s.pos, "'" + s.name + "' is already declared"), false;
    return true;
  }

  void DefineConst(const Stmt& s) {
    if (!CheckNewName(s, false) || globals_.count(s.name)) return;
    ConstValue v;
    // A value that does not fold to a constant defines nothing.
    if (expr_.Fold(*s.value, &v)) consts_[s.name] = v;
  }

  // script is -1 for a global and the file index for a local. A bad size or a wrongly typed
  // initial value returns before a number is taken, so variable numbers have no gaps.
  void DefineVar(const Stmt& s, int script) {
    if (!CheckNewName(s, script >= 0)) return;
    VarInfo v;
    v.type = s.type;
    v.script = script;
    int64_t total = 1;
    if (s.dims.size() > 9) diag_->Error(s.pos, "at most 9 dimensions");
    for (const auto& d : s.dims) {
      ConstValue c;
      if (!expr_.Fold(*d, &c)) return;
      if (c.type != VarType::kInt || c.i < 1 || c.i > 4000000) {
        diag_->Error(d->pos, "an array size must be an integer from 1 to 4000000");
        return;
      }
      v.dims.push_back(static_cast<int32_t>(c.i));
      // Checking after each factor keeps the product far from overflow: both sides are at most
      // 4000000, so it stays below 2^44. Sizes 2000 and 3000 give 6000000 and are refused.
      total *= c.i;
      if (total > 4000000) {
        diag_->Error(s.pos, "the array has more than 4000000 elements");
        return;
      }
    }
    if (s.value) {
      ConstValue c;
      if (!expr_.Fold(*s.value, &c)) return;
      bool ok = true;
      if (v.type == VarType::kText) {
        if (c.type != VarType::kText)
          ok = false;
        else
          ok = expr_.ToCp932(c.s, &v.init_text, s.value->pos);
        if (ok && v.init_text.size() > 4095)
          diag_->Error(s.value->pos, "initial text longer than 4095 bytes"), ok = false;
      } else if (c.type == VarType::kText) {
        ok = false;
      } else if (v.type == VarType::kInt) {
        // The cast drops the fraction, so an int declared with 2.7 starts at 2.
        v.init_int = c.type == VarType::kInt ? c.i : static_cast<int64_t>(c.d);
      } else {
        v.init_dec = c.type == VarType::kDec ? c.d : static_cast<double>(c.i);
      }
      // Only a wrong type gets this message and ends the declaration. A text that failed for
      // another reason is still declared, so later uses of the name do not add "unknown variable"
      // errors.
      if (!ok && c.type != v.type) {
        diag_->Error(s.value->pos, std::string("the initial value must be ") +
                                       (v.type == VarType::kText ? "a text" : "a number"));
        return;
      }
    }
    // Numbers go on across all files. globals_ and locals_ store the index in user_vars, which is
    // not the same as this number.
    int number = prog_->highest_var + 1;
    if (number > 65535) {
      diag_->Error(s.pos, "too many variables (variable numbers stop at 65535)");
      return;
    }
    prog_->highest_var = number;
    v.number = number;
    prog_->user_vars.push_back(v);
    (script >= 0 ? locals_[script] : globals_)[s.name] = prog_->user_vars.size() - 1;
  }

  // ---- commands ----
  CompiledScript& Script() { return prog_->scripts[file_]; }
  // Index the next emitted command will get, which is also where a label defined now points.
  int Here() { return static_cast<int>(Script().commands.size()); }

  // first_arg is the current end of the argument list, so a command's records must all be added
  // before the next Emit. The returned index is what the Add functions expect.
  int Emit(int number, int line) {
    CompiledCommand c;
    c.number = static_cast<uint8_t>(number);
    c.line = line;
    c.first_arg = static_cast<uint32_t>(Script().args.size());
    Script().commands.push_back(c);
    return Here() - 1;
  }

  // Records are added to the command emitted last, so each command's records follow the ones
  // of the commands before it.
  void PushArg(int cmd_index, const ArgRecord& a) {
    CompiledScript& sc = Script();
    // Records of one command must lie side by side. A value known only later therefore needs a
    // holder record now, to be filled through ArgOf.
    assert(cmd_index + 1 == static_cast<int>(sc.commands.size()));
    sc.args.push_back(a);
    ++sc.commands[cmd_index].arg_count;
  }
  // Record k of a command emitted before.
  ArgRecord& ArgOf(int cmd_index, int k) {
    // k counts records in the order they were added, not by parameter number. The reference is
    // good only until the next record is pushed.
    return Script().args[Script().commands[cmd_index].first_arg + k];
  }

  // Adds an argument record with the code of e. kind decides conversions.
  // plain_ref_as_is: a parameter given one whole variable keeps it unconverted (output
  // parameters name their variable that way).
  bool AddArg(int cmd_index, int param, const Expr& e, int op, int kind,
              bool plain_ref_as_is = true) {
    CompiledScript& sc = Script();
    std::vector<uint8_t> code;
    ExprResult r = expr_.Emit(e, &code, true);
    if (!r.ok) return false;
    bool keep = plain_ref_as_is && r.plain_ref;
    // The conversion token goes after the finished expression and so applies to its whole value:
    // 's' makes a text of a number, 'i' a number of a text. kRaw matches neither test and leaves
    // the value alone.
    if (kind == kText && r.type != VarType::kText && !keep) {
      ExprCompiler::Token(&code, 's', nullptr, 0);
      r.type = VarType::kText;
    } else if (kind == kNumber && r.type == VarType::kText && !keep) {
      ExprCompiler::Token(&code, 'i', nullptr, 0);
      r.type = VarType::kInt;
    }
    // The type byte is taken after the conversion, so it describes the value the code finally
    // yields.
    AddRecord(cmd_index, param, ExprCompiler::EvalType(r), op, code);
    (void)sc;
    return true;
  }

  void AddRecord(int cmd_index, int param, uint8_t eval_type, int op,
                 const std::vector<uint8_t>& code) {
    // All expression code of a script shares one buffer. With 40 bytes in it, a code of 6 bytes
    // gets offset 40 and length 6, and the next one starts at 46.
    CompiledScript& sc = Script();
    ArgRecord a;
    a.param = static_cast<uint8_t>(param);
    a.eval_type = eval_type;
    a.op = static_cast<uint8_t>(op);
    a.length = static_cast<int32_t>(code.size());
    a.offset = static_cast<int32_t>(sc.expr_data.size());
    sc.expr_data.insert(sc.expr_data.end(), code.begin(), code.end());
    PushArg(cmd_index, a);
  }

  // A record without code, whose length field carries a plain number such as a command index or a
  // message number. Block commands add it with 0 and patch it later.
  void AddHolder(int cmd_index, int param, int32_t value) {
    ArgRecord a;
    a.param = static_cast<uint8_t>(param);
    a.eval_type = 1;
    a.length = value;
    a.offset = 0;
    PushArg(cmd_index, a);
  }

  // Writes a constant as ordinary expression code with integer type byte 1 and operator '='.
  void AddIntArg(int cmd_index, int param, int64_t v) {
    std::vector<uint8_t> code;
    ExprCompiler::IntConst(&code, v);
    AddRecord(cmd_index, param, 1, 0, code);
  }

  // Expects text already in CP932. When the constant cannot be built, no record is added.
  void AddTextArg(int cmd_index, int param, const std::string& cp932, const Pos& pos) {
    std::vector<uint8_t> code;
    if (expr_.TextConst(&code, cp932, pos)) AddRecord(cmd_index, param, 3, 0, code);
  }

  // A missing count means 1, and -1 means the error has been reported. The count must fold to a
  // constant because callers compare it with the blocks open at this point.
  int64_t CountArg(const Stmt& s) {
    if (!s.value) return 1;
    ConstValue c;
    if (!expr_.Fold(*s.value, &c)) return -1;
    if (c.type != VarType::kInt || c.i < 1 || c.i > 63) {
      diag_->Error(s.value->pos, "expected a count from 1 to 63");
      return -1;
    }
    return c.i;
  }

  // ---- statements ----
  void GenerateFile(StatementReader* reader) {
    // Parameters and blocks do not carry over from one file to the next.
    aliases_.clear();
    blocks_.clear();
    cond_depth_ = loop_depth_ = 0;
    int last_line = 1;
    int message_line = -1;  // line of the last text line of an open message
    Stmt s;
    while (reader->Next(&s)) {
      if (message_line >= 0 && (s.kind != StmtKind::kTextLine || s.pos.line != message_line + 1)) {
        EndMessage(message_line);
        message_line = -1;
      }
      last_line = s.pos.line;
      if (s.kind == StmtKind::kTextLine) {
        if (message_line >= 0) {
          int c = Emit(Cmd::kMessage, s.pos.line);
          AddIntArg(c, 11, 1);  // newline=1: a line return between the lines of a message
        }
        TextLine(s);
        message_line = s.pos.line;
        continue;
      }
      Statement(s);
    }
    // A file may end in the middle of a message, which has to be closed before the final return.
    if (message_line >= 0) EndMessage(message_line);
    // The script ends with a return: a subroutine file returns, the SYSTEM process reports.
    Emit(Cmd::kSubreturn, last_line);
    // With a block still open, the depths are not back to 0 and the labels below would record
    // wrong ones. The missing 'end' is reported further down, so this output is not needed.
    if (!blocks_.empty()) pending_returns_.clear();
    // Places the returns set aside by the kReturn case. All blocks are closed, so each hidden
    // label is recorded at depth 0. The records move to the current end of the argument list, but
    // their expression bytes never moved, so only first_arg changes.
    for (PendingReturn& pr : pending_returns_) {
      DefineLabel(pr.label, pr.pos);
      CompiledScript& sc = Script();
      pr.command.first_arg = static_cast<uint32_t>(sc.args.size());
      sc.commands.push_back(pr.command);
      sc.args.insert(sc.args.end(), pr.args.begin(), pr.args.end());
    }
    pending_returns_.clear();
    for (const Block& b : blocks_) {
      const char* what = b.kind == Block::kIf ? "if" : b.kind == Block::kLoop ? "loop" : "while";
      diag_->Error(b.pos, std::string("this '") + what + "' has no 'end'");
    }
  }

  // Gives each message the next number, counted across all files. Command also comes here for an
  // explicit end-of-text command, so that it takes a number from the same count.
  void EndMessage(int line) {
    int c = Emit(Cmd::kTextEnd, line);
    AddHolder(c, 0, ++prog_->message_count);
  }

  void TextLine(const Stmt& s) {
    // Split into text runs and {…} parts.
    std::string run;
    // Holds one source column for each byte of run. Escapes make the run shorter than the source,
    // so a byte offset alone would not give the column of a bad character.
    std::vector<int> run_cols;
    auto flush = [&]() {
      if (run.empty()) return;
      std::string cp;
      size_t bad = 0;
      if (!talven::Utf8ToCp932At(run, &cp, &bad)) {
        // Steps over UTF-8 continuation bytes so the message quotes the whole character: for the
        // bytes C3 A9, n goes from 1 to 2.
        size_t n = 1;
        while (bad + n < run.size() && (static_cast<unsigned char>(run[bad + n]) & 0xC0) == 0x80)
          ++n;
        diag_->Error(
            Pos{file_, s.pos.line, run_cols[bad]},
            "the character '" + run.substr(bad, n) + "' cannot be written in Shift-JIS (CP932)");
      } else {
        int c = Emit(Cmd::kText, s.pos.line);
        AddTextArg(c, 0, cp, Pos{file_, s.pos.line, run_cols[0]});
      }
      run.clear();
      run_cols.clear();
    };
    const std::string& t = s.text;
    for (size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      // Drops the backslash only before '{', '}' or another backslash. Before anything else it
      // stays in the text as an ordinary character.
      if (c == '\\' && i + 1 < t.size() &&
          (t[i + 1] == '{' || t[i + 1] == '}' || t[i + 1] == '\\')) {
        run += t[i + 1];
        run_cols.push_back(s.text_cols[i]);
        ++i;
        continue;
      }
      if (c == '{') {
        // The insert ends at the first '}' after the brace; there is no nesting and no escape
        // inside it.
        size_t close = t.find('}', i);
        if (close == std::string::npos) {
          diag_->Error(Pos{file_, s.pos.line, s.text_cols[i]},
                       "expected '}' to close '{' in the message line");
          return;
        }
        // The text before the insert must be emitted first, or the insert would appear ahead of
        // it. Two adjacent inserts leave an empty run, for which flush emits nothing.
        flush();
        std::string inner = t.substr(i + 1, close - i - 1);
        Inline(inner, Pos{file_, s.pos.line, s.text_cols[i] + 1});
        // The loop's own increment then steps past the '}'.
        i = close;
        continue;
      }
      if (c == '}') {
        diag_->Error(Pos{file_, s.pos.line, s.text_cols[i]},
                     "'}' without '{'; write \\} for the character");
        return;
      }
      run += c;
      run_cols.push_back(s.text_cols[i]);
    }
    flush();
  }

  void Inline(const std::string& inner, Pos pos) {
    std::string word;
    // Spaces are ignored for this comparison, so "{ wait }" equals "{wait}". These words are
    // tested before any lookup, so a variable called wait, br or page cannot be inserted by its
    // bare name.
    for (char ch : inner)
      if (ch != ' ') word += ch;
    if (word == "wait" || word == "br" || word == "page") {
      int c = Emit(Cmd::kMessage, pos.line);
      AddIntArg(c, word == "wait" ? 15 : word == "br" ? 11 : 12, 1);
      return;
    }
    // The insert is read where it stands, so its tokens and its errors name their own columns.
    std::vector<Token> toks = Lex(inner, pos, diag_);
    if (toks[0].kind == Tok::kNewline || toks[0].kind == Tok::kEnd) {
      diag_->Error(pos, "expected a value, {wait}, {br} or {page} inside { }");
      return;
    }
    // Parse "value = expression" through the statement parser: wrap as "print value=<expr>".
    std::vector<Token> wrapped(3);
    // The made-up tokens carry the position of the insert. "{gold + 1}" is thus compiled exactly
    // like "print value=gold + 1", with the conversions of that parameter.
    wrapped[0].kind = Tok::kIdent;
    wrapped[0].text = "print";
    wrapped[0].pos = pos;
    wrapped[1] = wrapped[0];
    wrapped[1].text = "value";
    wrapped[2].kind = Tok::kOp;
    wrapped[2].text = "=";
    wrapped[2].pos = pos;
    wrapped.insert(wrapped.end(), std::make_move_iterator(toks.begin()),
                   std::make_move_iterator(toks.end()));
    // The whole list is read before the statement is compiled; more than one statement is none.
    StatementReader reader(std::move(wrapped), diag_);
    Stmt st, more;
    if (reader.Next(&st) && !reader.Next(&more)) Command(st);
  }

  // Compiles one statement into the current script. Text lines do not reach it with work to do,
  // since GenerateFile handles them and closes an open message before calling here.
  void Statement(const Stmt& s) {
    int line = s.pos.line;
    switch (s.kind) {
      case StmtKind::kVarDecl:
      case StmtKind::kConst:
        break;  // handled in passes 1 and 2
      case StmtKind::kLabel:
        DefineLabel(s.name, s.pos);
        break;
      case StmtKind::kSub: {
        if (!blocks_.empty())
          diag_->Error(s.pos, "'sub' must stand outside every if, loop and while block");
        DefineLabel(s.name, s.pos);
        // Parameters stay visible until the next sub or the end of the file; a plain label does
        // not end them.
        aliases_.clear();
        if (s.sub_params.size() > 10) diag_->Error(s.pos, "a subroutine has at most 10 parameters");
        for (size_t i = 0; i < s.sub_params.size() && i < 10; ++i) {
          const auto& [type, name] = s.sub_params[i];
          Stmt probe;
          probe.name = name;
          probe.pos = s.sub_param_pos[i];
          // Only keywords and command names are refused. A parameter may share its name with a
          // variable or constant and hides it, because Lookup tries parameters first.
          if (Keywords().count(name) || FindCommand(name)) {
            diag_->Error(
                probe.pos,
                "'" + name + "' is a keyword or command name; expected another parameter name");
            continue;
          }
          VarInfo v;
          v.alias = true;
          // A parameter is a read-only view of an element of system variable 50, 51 or 52, chosen
          // by type. The index is its position among all parameters: for (int a, text b), a is
          // element 1 of 50 and b is element 2 of 52. Values fills slots by the same positions.
          v.alias_index = static_cast<int>(i) + 1;
          v.type = type;
          v.number = type == VarType::kInt ? 50 : type == VarType::kDec ? 51 : 52;
          v.system = true;
          v.writable = false;
          aliases_[name] = v;
        }
        break;
      }
      case StmtKind::kIf:
      case StmtKind::kWhile: {
        // The order of the records is fixed: 0 the condition, 1 the next branch, 2 the end of the
        // block. elif and else patch record 1 and 'end' patches record 2, so the condition must
        // come first. Record 1 stays 0 when no branch follows.
        int c = Emit(Cmd::kCondBegin, line);
        if (!AddCondition(c, *s.value)) return;
        AddHolder(c, 1, 0);
        AddHolder(c, 2, 0);
        Block b{
            s.kind == StmtKind::kIf ? Block::kIf : Block::kWhile, s.pos, c, c, false, cond_depth_};
        blocks_.push_back(b);
        if (++cond_depth_ > 63) diag_->Error(s.pos, "more than 63 nested condition blocks");
        break;
      }
      case StmtKind::kElif:
      case StmtKind::kElse: {
        const char* w = s.kind == StmtKind::kElif ? "elif" : "else";
        if (blocks_.empty() || blocks_.back().kind != Block::kIf) {
          diag_->Error(s.pos, std::string("'") + w + "' without an open 'if'");
          return;
        }
        Block& b = blocks_.back();
        if (b.has_else) {
          diag_->Error(s.pos, std::string("'") + w + "' after 'else': expected 'end'");
          return;
        }
        // The exit closes the branch before, so it must precede the new branch command. With the
        // if at command 4 and a body of one command, the exit is 6 and the branch 7, and record 1
        // of command 4 becomes 7.
        Emit(Cmd::kCondExit, line);
        int c = Emit(Cmd::kCondBranch, line);
        ArgOf(b.last_branch, 1).length = c;
        if (s.kind == StmtKind::kElif) {
          if (!AddCondition(c, *s.value)) return;
          // Again record 1, right after the condition, so the next elif or else can patch this
          // command just as it would the if. An else takes no holder and ends the chain.
          AddHolder(c, 1, 0);
          b.last_branch = c;
        } else {
          b.has_else = true;
          b.last_branch = -1;
        }
        break;
      }
      case StmtKind::kEnd: {
        if (blocks_.empty()) {
          diag_->Error(s.pos, "'end' without an open if, loop or while");
          return;
        }
        // Copied because the entry is popped before its fields are used.
        Block b = blocks_.back();
        const char* what = b.kind == Block::kIf ? "if" : b.kind == Block::kLoop ? "loop" : "while";
        // A bare 'end' closes whichever block is innermost. On a wrong word the block stays open.
        if (!s.end_word.empty() && s.end_word != what) {
          diag_->Error(s.pos, "expected 'end " + std::string(what) +
                                  "' for the block opened at line " + std::to_string(b.pos.line));
          return;
        }
        blocks_.pop_back();
        if (b.kind == Block::kLoop) {
          int c = Emit(Cmd::kLoopEnd, line);
          ArgOf(b.start, 1).length = c;
          --loop_depth_;
        } else {
          // The restart sends control back to the condition and must come before the end command.
          // With the while at 4 and a body of one command, the restart is 6 and the end 7, and
          // record 2 of command 4 becomes 7.
          if (b.kind == Block::kWhile) {
            int r = Emit(Cmd::kCondRestart, line);
            AddIntArg(r, 0, 1);
          }
          int c = Emit(Cmd::kCondEnd, line);
          ArgOf(b.start, 2).length = c;
          --cond_depth_;
        }
        break;
      }
      case StmtKind::kLoop: {
        int c = Emit(Cmd::kLoopBegin, line);
        // Record 0 is the count, -1 when none is given, and record 1 is the holder that 'end'
        // fills with the index of the loop end.
        if (s.value) {
          if (!AddNumber(c, 0, *s.value)) return;
        } else {
          AddIntArg(c, 0, -1);
        }
        AddHolder(c, 1, 0);
        blocks_.push_back(Block{Block::kLoop, s.pos, c, -1, false, cond_depth_});
        if (++loop_depth_ > 63) diag_->Error(s.pos, "more than 63 nested loops");
        break;
      }
      case StmtKind::kBreak:
      case StmtKind::kContinue:
        BreakContinue(s);
        break;
      case StmtKind::kLeave:
      case StmtKind::kRestart: {
        int64_t n = CountArg(s);
        if (n < 0) return;
        // Counts if and while blocks but not loops: inside an if in a loop in a while, 'leave 2'
        // is accepted and 'leave 3' is not.
        if (n > cond_depth_) {
          diag_->Error(s.pos,
                       "only " + std::to_string(cond_depth_) + " condition block(s) are open here");
          return;
        }
        int c = Emit(s.kind == StmtKind::kLeave ? Cmd::kCondLeave : Cmd::kCondRestart, line);
        AddIntArg(c, 0, n);
        break;
      }
      case StmtKind::kGoto:
      case StmtKind::kCall: {
        bool call = s.kind == StmtKind::kCall;
        int c = Emit(call ? Cmd::kSubcall : Cmd::kJump, line);
        if (!s.name.empty()) {
          std::string cp;
          if (!expr_.ToCp932(s.name, &cp, s.pos)) return;
          // Only a label written out as a name can be checked at compile time. One computed by an
          // expression is tested for being a text and nothing more.
          prog_->label_uses.push_back({cp, s.pos});
          AddTextArg(c, 0, cp, s.pos);
        } else if (s.value) {
          std::vector<uint8_t> code;
          ExprResult r = expr_.Emit(*s.value, &code, false);
          if (!r.ok) return;
          if (r.type != VarType::kText) {
            diag_->Error(s.value->pos, "expected a text (the label name)");
            return;
          }
          AddRecord(c, 0, ExprCompiler::EvalType(r), 0, code);
        }
        if (call) {
          // Parameter types are known only for a call that names a declared sub. A plain label or
          // a computed name passes no list, so each value keeps its own type.
          auto sub = s.name.empty() ? sub_params_.end() : sub_params_.find(s.name);
          Values(c, s, 1, sub == sub_params_.end() ? nullptr : &sub->second);
        }
        break;
      }
      case StmtKind::kReturn: {
        if (!blocks_.empty()) {
          // A return inside if/loop/while jumps to a hidden label at depth 0 first, so the
          // jump resets the block depths to the call's base before the return runs (the
          // return itself keeps B and L).
          std::string hidden =
              "@return:" + std::to_string(file_) + ":" + std::to_string(pending_returns_.size());
          int c = Emit(Cmd::kJump, line);
          AddTextArg(c, 0, hidden, s.pos);
          // The return command is compiled here (with this sub's parameter names) and placed
          // after the script's end.
          int r = Emit(Cmd::kSubreturn, line);
          Values(r, s, 0);
          CompiledScript& sc = Script();
          // The return is the last command emitted, so its records are the tail of the argument
          // list. They are copied out and both lists cut back, as if it had not been emitted. Its
          // expression bytes stay in the buffer, where the saved offsets still point.
          const CompiledCommand ret = sc.commands[r];
          pending_returns_.push_back(
              {hidden, s.pos, ret, {sc.args.begin() + ret.first_arg, sc.args.end()}});
          sc.args.resize(ret.first_arg);
          sc.commands.pop_back();
          break;
        }
        int c = Emit(Cmd::kSubreturn, line);
        Values(c, s, 0);
        break;
      }
      case StmtKind::kAssign:
        Assign(s);
        break;
      case StmtKind::kRedim:
        Redim(s);
        break;
      case StmtKind::kCommand:
        Command(s);
        break;
      case StmtKind::kTextLine:
        break;
    }
  }

  // Writes the condition as record 0 or, on error, nothing. A text is refused rather than
  // converted.
  bool AddCondition(int c, const Expr& e) {
    std::vector<uint8_t> code;
    ExprResult r = expr_.Emit(e, &code, false);
    if (!r.ok) return false;
    if (r.type == VarType::kText) {
      diag_->Error(e.pos,
                   "expected a condition (a number), found a text; compare it with == or !=");
      return false;
    }
    AddRecord(c, 0, ExprCompiler::EvalType(r), 0, code);
    return true;
  }

  // Unlike AddArg, this never adds a conversion, so a text is an error instead of being read as a
  // number.
  bool AddNumber(int c, int param, const Expr& e) {
    std::vector<uint8_t> code;
    ExprResult r = expr_.Emit(e, &code, false);
    if (!r.ok) return false;
    if (r.type == VarType::kText) {
      diag_->Error(e.pos, "expected a number, found a text");
      return false;
    }
    AddRecord(c, param, ExprCompiler::EvalType(r), 0, code);
    return true;
  }

  // Break and continue work on loop and while blocks, which are driven by different commands. The
  // target is found by walking the open blocks from the inside outwards, with ifs left out of the
  // count.
  void BreakContinue(const Stmt& s) {
    bool brk = s.kind == StmtKind::kBreak;
    const char* w = brk ? "break" : "continue";
    int64_t n = CountArg(s);
    if (n < 0) return;
    // the n innermost loop constructs
    std::vector<const Block*> loops;
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
      if (it->kind != Block::kIf) loops.push_back(&*it);
    if (static_cast<int64_t>(loops.size()) < n) {
      diag_->Error(s.pos, std::string("'") + w + " " + std::to_string(n) + "' needs " +
                              std::to_string(n) + " enclosing loop(s), found " +
                              std::to_string(loops.size()));
      return;
    }
    Block::Kind kind = loops[0]->kind;
    for (int64_t i = 1; i < n; ++i) {
      // One command can leave or repeat loops of one kind only, so the n blocks must all match the
      // innermost.
      if (loops[i]->kind != kind) {
        diag_->Error(s.pos, std::string("'") + w + " " + std::to_string(n) +
                                "' would cross both 'loop' and 'while' blocks");
        return;
      }
    }
    if (kind == Block::kLoop) {
      // Passes n unchanged, because loop levels are counted apart from any ifs open inside them.
      int c = Emit(brk ? Cmd::kLoopBreak : Cmd::kLoopContinue, s.pos.line);
      AddIntArg(c, 0, n);
    } else {
      // leave / restart the condition levels from the n-th while up to here
      int levels = cond_depth_ - loops[n - 1]->cond_depth_before;
      // A while and the ifs inside it are all condition levels. For a while opened at depth 1 with
      // two ifs open in it, cond_depth_ is 4 and levels is 3: both ifs and the while itself.
      int c = Emit(brk ? Cmd::kCondLeave : Cmd::kCondRestart, s.pos.line);
      AddIntArg(c, 0, levels);
    }
  }

  // The values of a call or return. Each goes to the slot kind of its own type; a call of a sub
  // with declared parameters (`params`) gives each value its parameter's type instead: a number
  // converts to the other number type or to a text (digits), a text never becomes a number.
  void Values(int c, const Stmt& s, int base, const std::vector<VarType>* params = nullptr) {
    if (s.call_args.size() > 10) {
      diag_->Error(s.pos, "at most 10 values");
      return;
    }
    for (size_t i = 0; i < s.call_args.size(); ++i) {
      // A value left out gets no record but still uses up its position, so those after it keep
      // their slots.
      if (!s.call_args[i]) continue;
      const Expr& value = *s.call_args[i];
      // The type has to be known before any code is added, because it decides the parameter
      // number.
      ExprResult r = expr_.Check(value, false);
      if (!r.ok) return;
      VarType type = r.type;
      if (params != nullptr && i < params->size()) {
        const VarType wanted = (*params)[i];
        if (r.type == VarType::kText && wanted != VarType::kText) {
          const auto& [ptype, pname] = SubParam(s.name, i);
          diag_->Error(value.pos, "value " + std::to_string(i + 1) +
                                      " of the call is a text, but '" + s.name + "' takes " +
                                      TypeName(ptype) + " " + pname +
                                      " there: convert it with num()");
          continue;
        }
        type = wanted;
      }
      int slot = static_cast<int>(i);
      // Each type has its own run of ten. In a call, where base is 1, ints use 1 to 10, decs 11 to
      // 20 and texts 21 to 30, so a dec as second value goes to 1 + 1 + 10 = 12. The limit of 10
      // values keeps the runs apart.
      int param = base + slot + (type == VarType::kInt ? 0 : type == VarType::kDec ? 10 : 20);
      int kind = type == VarType::kText ? kText : type == VarType::kDec ? kRaw : kNumber;
      // A whole variable is kept unconverted only when its type already fits the slot. An int
      // variable passed to a text parameter must still get its conversion token.
      AddArg(c, param, value, 0, kind, type == r.type);
    }
  }

  // Parameter i of the sub `name` as declared (type and name).
  const std::pair<VarType, std::string>& SubParam(const std::string& name, size_t i) const {
    // Takes the first sub of that name, in file order, that has a parameter i. The static fallback
    // lets the function return a reference even when none is found.
    for (const FileDecls& f : decls_) {
      for (const Stmt& st : f.subs) {
        if (st.name == name && i < st.sub_params.size()) return st.sub_params[i];
      }
    }
    static const std::pair<VarType, std::string> none{VarType::kNone, ""};
    return none;
  }

  static const char* TypeName(VarType type) {
    return type == VarType::kInt ? "int" : type == VarType::kDec ? "dec" : "text";
  }

  void Assign(const Stmt& s) {
    const Expr& t = *s.target;
    if (t.kind != ExprKind::kVar && t.kind != ExprKind::kSysVar) {
      diag_->Error(t.pos, "expected a variable to assign to");
      return;
    }
    VarType type;
    if (t.kind == ExprKind::kSysVar) {
      const SystemVar* sv = SystemVarByToken(t.text);
      if (!sv) return diag_->Error(t.pos, "unknown system variable '$" + t.text + "'");
      if (!sv->writable)
        return diag_->Error(t.pos, "system variable '$" + t.text + "' cannot be written");
      if (s.op != 0)
        return diag_->Error(t.pos, "system variables take only '=' (the operator does not apply)");
      type = sv->type;
    } else {
      NameRef ref = Lookup(t.text);
      if (ref.kind == NameRef::kConst)
        return diag_->Error(t.pos, "'" + t.text + "' is a constant and cannot be assigned");
      if (ref.kind != NameRef::kVar)
        return diag_->Error(t.pos, "unknown variable '" + t.text + "'");
      if (ref.var->alias)
        return diag_->Error(t.pos,
                            "'" + t.text + "' is a subroutine parameter and cannot be assigned");
      type = ref.var->type;
    }
    // Operator 0 is '=' and 1 is '+=', so anything above that is arithmetic that a text does not
    // have.
    if (type == VarType::kText && s.op > 1)
      return diag_->Error(t.pos, "a text variable takes only '=' and '+='");
    std::vector<uint8_t> tcode;
    ExprResult tr = expr_.Emit(t, &tcode, false);
    if (!tr.ok) return;
    // Both sides are examined before the command is emitted, so an error in either leaves no
    // half-built assignment behind.
    ExprResult vr = expr_.Check(*s.value, false);
    if (!vr.ok) return;
    if (type != VarType::kText && vr.type == VarType::kText)
      return diag_->Error(s.value->pos,
                          "cannot assign a text to a number variable: convert it with num()");
    int c = Emit(Cmd::kLet, s.pos.line);
    tr.decimal = false;  // the target is evaluated with its own type byte
    // The target record carries the variable's type and the operator; the value follows in a
    // record of its own with its own type byte.
    uint8_t target_type = type == VarType::kInt ? 1 : type == VarType::kDec ? 2 : 3;
    AddRecord(c, 0, target_type, s.op, tcode);
    // The last argument forces the conversion even for a whole variable, since a number assigned
    // to a text variable must become a text. Numbers go through as they are, int or dec.
    AddArg(c, 1, *s.value, 0, type == VarType::kText ? kText : kRaw, false);
  }

  void Redim(const Stmt& s) {
    NameRef ref = Lookup(s.name);
    // Parameters and system variables have no storage of their own to resize.
    if (ref.kind != NameRef::kVar || ref.var->alias || ref.var->system) {
      diag_->Error(s.pos, "expected a declared variable after 'redim'");
      return;
    }
    const VarInfo& v = *ref.var;
    if (s.dims.size() > 9) return diag_->Error(s.pos, "at most 9 dimensions");
    if (s.dims.size() != v.dims.size())
      return diag_->Error(s.pos, "'" + s.name + "' is declared with " +
                                     std::to_string(v.dims.size()) +
                                     " dimension(s); redim must keep that count");
    int number = v.type == VarType::kInt   ? Cmd::kDimInt
                 : v.type == VarType::kDec ? Cmd::kDimDec
                                           : Cmd::kDimText;
    std::vector<uint8_t> code;
    // A variable without dimensions is named by an 'H' token alone. For an array the size
    // expressions follow a 'V' token and a ')' token closes the list. Unlike the sizes in a
    // declaration, these need not be constants.
    if (s.dims.empty()) {
      ExprCompiler::VarToken(&code, 'H', v.number);
    } else {
      ExprCompiler::VarToken(&code, 'V', v.number);
      for (const auto& d : s.dims) {
        ExprResult r = expr_.Emit(*d, &code, false);
        if (!r.ok) return;
        if (r.type == VarType::kText) return diag_->Error(d->pos, "an array size must be a number");
      }
      ExprCompiler::Token(&code, ')', nullptr, 0);
    }
    int c = Emit(number, s.pos.line);
    // The type byte is 1 for all three kinds of variable, because the command number already tells
    // them apart.
    AddRecord(c, 0, 1, 0, code);
    // Parameter 1 is the fill value. When none is written, a default constant of the matching kind
    // is added in its place.
    if (s.value) {
      ExprResult r = expr_.Check(*s.value, false);
      if (!r.ok) return;
      if ((v.type == VarType::kText) != (r.type == VarType::kText))
        return diag_->Error(s.value->pos, std::string("the fill value must be ") +
                                              (v.type == VarType::kText ? "a text" : "a number"));
      AddArg(c, 1, *s.value, 0, kRaw);
    } else if (v.type == VarType::kText) {
      AddTextArg(c, 1, "", s.pos);
    } else {
      AddIntArg(c, 1, 0);
    }
  }

  void Command(const Stmt& s) {
    const CommandDef* def = FindCommand(s.name);
    if (!def) {
      diag_->Error(s.pos, "unknown command or statement '" + s.name + "'");
      return;
    }
    // Block commands need holders patched by the matching elif, else or end, which only the
    // statement forms provide.
    if (def->structural) {
      diag_->Error(s.pos, "'" + s.name + "' is written with if / elif / else / loop / while / end");
      return;
    }
    if (def->number == Cmd::kTextEnd) {
      EndMessage(s.pos.line);
      return;
    }
    // Parameter indices seen so far. A bad argument is reported and skipped, so one pass over the
    // command finds the problems in all of them.
    std::set<int> given;
    int c = Emit(def->number, s.pos.line);
    for (const Arg& a : s.args) {
      int p = FindParam(*def, a.name);
      if (p < 0) {
        diag_->Error(a.pos, "command '" + s.name + "' has no parameter '" + a.name + "'");
        continue;
      }
      if (!given.insert(p).second) {
        diag_->Error(a.pos, "parameter '" + a.name + "' is given twice");
        continue;
      }
      // Operators are numbered in the order of the message, from 0 for '=' to 4 for '/='.
      if (a.op > 4) {
        diag_->Error(a.pos, "command parameters take the operators = += -= *= /= only");
        continue;
      }
      const ParamDef& pd = def->params[p];
      // A parameter name without a value means 1.
      if (!a.value) {
        AddIntArg(c, p, 1);
        continue;
      }
      AddArg(c, p, *a.value, a.op, pd.kind);
    }
  }

  // Names are compared as CP932 bytes, the form in which label uses are stored. Subs, labels and
  // the hidden return labels share one table across all files, so a name can be defined only once
  // in the game.
  void DefineLabel(const std::string& name, const Pos& pos) {
    std::string cp;
    if (!expr_.ToCp932(name, &cp, pos)) return;
    if (cp.size() > 255) return diag_->Error(pos, "a label name is at most 255 bytes");
    // The index is stored before the label exists, so a successful insert must be followed by the
    // push_back below.
    auto [known, added] = label_index_.try_emplace(cp, prog_->labels.size());
    if (!added) {
      const Label& l = prog_->labels[known->second];
      return diag_->Error(pos, "label '" + name + "' is already defined at " +
                                   diag_->FileName(l.pos.file) + ":" + std::to_string(l.pos.line) +
                                   ":" + std::to_string(l.pos.col));
    }
    Label l;
    l.name = cp;
    l.hash = talven::Crc32(cp);
    // The label points at the next command to be emitted. The open block depths are stored with it
    // so that a jump can set them to what holds at this place.
    l.command_index = Here();
    l.script = static_cast<uint16_t>(file_);
    l.cond_depth = static_cast<int8_t>(cond_depth_);
    l.loop_depth = static_cast<int8_t>(loop_depth_);
    l.pos = pos;
    prog_->labels.push_back(l);
  }

  const GameSource& src_;
  const std::vector<FileDecls>& decls_;
  Program* prog_;
  Diagnostics* diag_;
  ExprCompiler expr_;
  // Index of the file being worked on, -1 before Run. It selects the locals, the script and the
  // file named in positions.
  int file_ = -1;
  std::map<std::string, size_t> globals_;
  std::vector<std::map<std::string, size_t>> locals_;
  std::map<std::string, ConstValue> consts_;
  // Parameters of the sub being compiled. They are tried before all other names.
  std::map<std::string, VarInfo> aliases_;
  std::vector<Block> blocks_;
  std::unordered_map<std::string, size_t> label_index_;     // CP932 name -> index in prog_->labels
  std::map<std::string, std::vector<VarType>> sub_params_;  // sub name -> parameter types
  // A return written inside a block, kept until the script's end. Its first_arg is stale until
  // GenerateFile places the command.
  struct PendingReturn {
    std::string label;
    Pos pos;
    CompiledCommand command;
    std::vector<ArgRecord> args;
  };
  std::vector<PendingReturn> pending_returns_;
  // Counts open if and while blocks, while loop_depth_ counts only loop blocks. The two are raised
  // and lowered together with blocks_, and each is limited to 63.
  int cond_depth_ = 0;
  int loop_depth_ = 0;
};

}  // namespace

// src and decls must list the same files in the same order: names come from decls[f] and code from
// src.scripts[f]. Errors go to diag, and prog may then be only partly filled.
void Generate(const GameSource& src, const std::vector<FileDecls>& decls, Program* prog,
              Diagnostics* diag) {
  Generator(src, decls, prog, diag).Run();
}

}  // namespace kxc
