// Statement layout: each statement of a file becomes its commands, with the block layouts of the
// control-flow commands (if / elif / else, loop, while, break and continue, returns from inside a
// block) and the values of calls and returns.
#include "statements.h"

#include <set>

#include "command_table.h"
#include "kxc/kxc.h"

namespace kxc {

void Generate(const GameSource& src, const std::vector<FileDecls>& decls, Program* prog,
              Diagnostics* diag) {
  Generator(src, decls, prog, diag).Run();
}

// Runs in passes so that a statement can use a global or constant declared in a later file.
// decls_[f] and src_.scripts[f] must describe the same file.
void Generator::Run() {
  // Pass 1: constants and global variables of every file, in file order.
  for (size_t f = 0; f < decls_.size(); ++f) {
    SetFile(static_cast<int>(f));
    for (const Stmt& s : decls_[f].decls) {
      if (s.kind == StmtKind::kConst)
        symbols_.DefineConst(s, expr_);
      else if (s.kind == StmtKind::kVarDecl && s.global)
        symbols_.DefineVar(s, -1, expr_);
    }
  }
  // Pass 2: local variables of each file.
  for (size_t f = 0; f < decls_.size(); ++f) {
    SetFile(static_cast<int>(f));
    for (const Stmt& s : decls_[f].decls)
      if (s.kind == StmtKind::kVarDecl && !s.global)
        symbols_.DefineVar(s, static_cast<int>(f), expr_);
  }
  // The parameter types of every sub, for the calls that name one.
  symbols_.CollectSubParams();
  // Pass 3: code, each file's statements compiled as they are read again.
  prog_->scripts.resize(decls_.size());
  for (size_t f = 0; f < decls_.size(); ++f) {
    SetFile(static_cast<int>(f));
    // The vector already has its final size, so this pointer stays valid while the file is
    // compiled.
    records_.set_script(&prog_->scripts[f]);
    StatementReader reader(src_.scripts[f].text, file_, diag_, diag_);
    GenerateFile(&reader);
  }
  // Labels: unique, literal uses exist, SYSTEM_START present.
  symbols_.CheckLabels();
}

// Both copies of the file number must change together: labels are recorded with file_, while names
// are looked up with the one in symbols_.
void Generator::SetFile(int file) {
  file_ = file;
  symbols_.set_file(file);
}

// A label stands for the index of the next command, together with the block depths open at that
// point. It must therefore be defined before the command it marks is emitted.
void Generator::DefineLabel(const std::string& name, const Pos& pos) {
  symbols_.DefineLabel(name, pos, {file_, records_.Here(), cond_depth_, loop_depth_}, expr_);
}

// Gives the count of break, continue, leave or restart: 1 when none is written, otherwise a
// constant from 1 to 63. Callers stop on -1.
int64_t Generator::CountArg(const Stmt& s) {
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
void Generator::GenerateFile(StatementReader* reader) {
  symbols_.ClearSubParams();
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
        int c = records_.Emit(Cmd::kMessage, s.pos.line);
        records_.AddIntArg(c, 11, 1);  // newline=1: a line return between the lines of a message
      }
      TextLine(s);
      message_line = s.pos.line;
      continue;
    }
    Statement(s);
  }
  if (message_line >= 0) EndMessage(message_line);
  // The script ends with a return: a subroutine file returns, the SYSTEM process reports.
  records_.Emit(Cmd::kSubreturn, last_line);
  // The hidden labels must be defined at depth 0, which holds only when every block is closed.
  // With a block still open they are dropped and the errors below are reported.
  if (!blocks_.empty()) pending_returns_.clear();
  // Each return lifted out of a block goes here, behind the script's own final return, so it is
  // reached only by its jump. With 40 commands so far, the label and the return both get index 40.
  for (PendingReturn& pr : pending_returns_) {
    DefineLabel(pr.label, pr.pos);
    CompiledScript& sc = records_.script();
    // The records move to the end of args, so the start index is set anew. Their code never left
    // expr_data, so the offsets inside the records still hold.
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

void Generator::Statement(const Stmt& s) {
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
      symbols_.DeclareSubParams(s);
      break;
    }
    case StmtKind::kIf:
    case StmtKind::kWhile: {
      // Record 0 is the condition, record 1 the index of the next elif or else, record 2 the index
      // of the end. The last two start as 0 and are patched later. With 'if' at 10, its else
      // branch at 13 and 'end' at 15, they become 13 and 15; without elif or else, record 1 stays
      // 0.
      int c = records_.Emit(Cmd::kCondBegin, line);
      // The condition must be added before the holders, because later patches find them by
      // position through ArgOf.
      if (!AddCondition(c, *s.value)) return;
      records_.AddHolder(c, 1, 0);
      records_.AddHolder(c, 2, 0);
      Block b{
          s.kind == StmtKind::kIf ? Block::kIf : Block::kWhile, s.pos, c, c, false, cond_depth_};
      blocks_.push_back(b);
      // The block has stored the depth from before this increment, which BreakContinue uses to
      // count levels. Past the limit the block still counts, so its 'end' stays balanced.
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
      // A reference, because last_branch and has_else must be kept for the next branch.
      Block& b = blocks_.back();
      if (b.has_else) {
        diag_->Error(s.pos, std::string("'") + w + "' after 'else': expected 'end'");
        return;
      }
      // The exit command closes the body above, and the branch command follows it. The order
      // matters: the failed test before must land on the branch, past the exit.
      records_.Emit(Cmd::kCondExit, line);
      int c = records_.Emit(Cmd::kCondBranch, line);
      // Links the previous test to this branch. For 'if' at 3, elif at 7 and else at 11, record 1
      // of command 3 becomes 7 and record 1 of command 7 becomes 11.
      records_.ArgOf(b.last_branch, 1).length = c;
      if (s.kind == StmtKind::kElif) {
        if (!AddCondition(c, *s.value)) return;
        records_.AddHolder(c, 1, 0);
        b.last_branch = c;
      } else {
        b.has_else = true;
        // An else has no condition and no holder to patch. has_else stops any further branch
        // before this -1 could be used as an index.
        b.last_branch = -1;
      }
      break;
    }
    case StmtKind::kEnd: {
      if (blocks_.empty()) {
        diag_->Error(s.pos, "'end' without an open if, loop or while");
        return;
      }
      // A copy, since the block is popped before its fields are used.
      Block b = blocks_.back();
      const char* what = b.kind == Block::kIf ? "if" : b.kind == Block::kLoop ? "loop" : "while";
      // The word after 'end' is optional. On a mismatch the block stays open, so an outer block is
      // not closed by mistake.
      if (!s.end_word.empty() && s.end_word != what) {
        diag_->Error(s.pos, "expected 'end " + std::string(what) +
                                "' for the block opened at line " + std::to_string(b.pos.line));
        return;
      }
      blocks_.pop_back();
      // A loop has one holder, record 1 of its begin command, which receives the index of the loop
      // end.
      if (b.kind == Block::kLoop) {
        int c = records_.Emit(Cmd::kLoopEnd, line);
        records_.ArgOf(b.start, 1).length = c;
        --loop_depth_;
      } else {
        // A while is laid out like an if whose body ends by restarting one condition level, so the
        // test runs again. The restart must stand before the end command, while that level is
        // still open.
        if (b.kind == Block::kWhile) {
          int r = records_.Emit(Cmd::kCondRestart, line);
          records_.AddIntArg(r, 0, 1);
        }
        int c = records_.Emit(Cmd::kCondEnd, line);
        records_.ArgOf(b.start, 2).length = c;
        --cond_depth_;
      }
      break;
    }
    case StmtKind::kLoop: {
      // Record 0 is the count, -1 when none is written, and record 1 waits for the index of the
      // loop end. Either way the count comes first, so the holder has the same position.
      int c = records_.Emit(Cmd::kLoopBegin, line);
      if (s.value) {
        if (!AddNumber(c, 0, *s.value)) return;
      } else {
        records_.AddIntArg(c, 0, -1);
      }
      records_.AddHolder(c, 1, 0);
      // Loops have no branches, hence the -1. They are counted in loop_depth_ and leave
      // cond_depth_ alone.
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
      // Only if and while blocks count here; a loop in between adds no level.
      if (n > cond_depth_) {
        diag_->Error(s.pos,
                     "only " + std::to_string(cond_depth_) + " condition block(s) are open here");
        return;
      }
      int c = records_.Emit(s.kind == StmtKind::kLeave ? Cmd::kCondLeave : Cmd::kCondRestart, line);
      records_.AddIntArg(c, 0, n);
      break;
    }
    case StmtKind::kGoto:
    case StmtKind::kCall: {
      bool call = s.kind == StmtKind::kCall;
      int c = records_.Emit(call ? Cmd::kSubcall : Cmd::kJump, line);
      // A label written by name is noted in label_uses and checked after all files are compiled,
      // so it may be defined later or in another file. A computed label can only be checked to be
      // a text.
      if (!s.name.empty()) {
        std::string cp;
        if (!expr_.ToCp932(s.name, &cp, s.pos)) return;
        prog_->label_uses.push_back({cp, s.pos});
        records_.AddTextArg(c, 0, cp, s.pos);
      } else if (s.value) {
        std::vector<uint8_t> code;
        ExprResult r = expr_.Emit(*s.value, &code, false);
        if (!r.ok) return;
        if (r.type != VarType::kText) {
          diag_->Error(s.value->pos, "expected a text (the label name)");
          return;
        }
        records_.AddRecord(c, 0, ExprCompiler::EvalType(r), 0, code);
      }
      if (call) {
        // Values start at parameter 1 because 0 holds the label; a return has no label and starts
        // at 0.
        Values(c, s, 1, symbols_.SubParamTypes(s.name));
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
        // The file number and the count of returns waiting make the name unique, as in
        // "@return:2:0" for the first one in file 2.
        int c = records_.Emit(Cmd::kJump, line);
        records_.AddTextArg(c, 0, hidden, s.pos);
        // The return command is compiled here (with this sub's parameter names) and placed
        // after the script's end.
        int r = records_.Emit(Cmd::kSubreturn, line);
        Values(r, s, 0);
        CompiledScript& sc = records_.script();
        // Copied by value because the command is removed below. As it was emitted last, all
        // records from first_arg on are its own: with 30 records before it and two values, records
        // 30 and 31 are taken out.
        const CompiledCommand ret = sc.commands[r];
        pending_returns_.push_back(
            {hidden, s.pos, ret, {sc.args.begin() + ret.first_arg, sc.args.end()}});
        sc.args.resize(ret.first_arg);
        sc.commands.pop_back();
        break;
      }
      int c = records_.Emit(Cmd::kSubreturn, line);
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

bool Generator::AddCondition(int c, const Expr& e) {
  return AddNumber(c, 0, e,
                   "expected a condition (a number), found a text; compare it with == or !=");
}

// Unlike AddArg, this treats a text as an error instead of converting it. On failure the command
// gets no record.
bool Generator::AddNumber(int c, int param, const Expr& e, const char* text_error) {
  std::vector<uint8_t> code;
  ExprResult r = expr_.Emit(e, &code, false);
  if (!r.ok) return false;
  if (r.type == VarType::kText) {
    diag_->Error(e.pos, text_error);
    return false;
  }
  records_.AddRecord(c, param, ExprCompiler::EvalType(r), 0, code);
  return true;
}

void Generator::BreakContinue(const Stmt& s) {
  bool brk = s.kind == StmtKind::kBreak;
  const char* w = brk ? "break" : "continue";
  int64_t n = CountArg(s);
  if (n < 0) return;
  // the n innermost loop constructs
  std::vector<const Block*> loops;
  // Walks from the innermost block outwards and passes over ifs. The pointers stay valid because
  // blocks_ does not change in this method.
  for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
    if (it->kind != Block::kIf) loops.push_back(&*it);
  // n is at least 1, so after this check loops[0] and loops[n - 1] exist.
  if (static_cast<int64_t>(loops.size()) < n) {
    diag_->Error(s.pos, std::string("'") + w + " " + std::to_string(n) + "' needs " +
                            std::to_string(n) + " enclosing loop(s), found " +
                            std::to_string(loops.size()));
    return;
  }
  Block::Kind kind = loops[0]->kind;
  // One command can count either loop levels or condition levels, so the n constructs must all be
  // of one kind.
  for (int64_t i = 1; i < n; ++i) {
    if (loops[i]->kind != kind) {
      diag_->Error(s.pos, std::string("'") + w + " " + std::to_string(n) +
                              "' would cross both 'loop' and 'while' blocks");
      return;
    }
  }
  if (kind == Block::kLoop) {
    int c = records_.Emit(brk ? Cmd::kLoopBreak : Cmd::kLoopContinue, s.pos.line);
    records_.AddIntArg(c, 0, n);
  } else {
    // leave / restart the condition levels from the n-th while up to here
    int levels = cond_depth_ - loops[n - 1]->cond_depth_before;
    int c = records_.Emit(brk ? Cmd::kCondLeave : Cmd::kCondRestart, s.pos.line);
    records_.AddIntArg(c, 0, levels);
  }
}

void Generator::Values(int c, const Stmt& s, int base, const std::vector<VarType>* params) {
  // Ten is the size of each type's parameter range below; an eleventh value would run into the
  // next range.
  if (s.call_args.size() > 10) {
    diag_->Error(s.pos, "at most 10 values");
    return;
  }
  for (size_t i = 0; i < s.call_args.size(); ++i) {
    // An omitted value gets no record, and those after it keep their own slots.
    if (!s.call_args[i]) continue;
    const Expr& value = *s.call_args[i];
    // The type is needed to choose the parameter number before any code is emitted.
    ExprResult r = expr_.Check(value, false);
    if (!r.ok) return;
    VarType type = r.type;
    // When the sub's parameter types are known they decide, not the value's own type. A number
    // given for a text parameter is converted; a text given for a number is an error.
    if (params != nullptr && i < params->size()) {
      const VarType wanted = (*params)[i];
      if (r.type == VarType::kText && wanted != VarType::kText) {
        const auto& [ptype, pname] = symbols_.SubParam(s.name, i);
        diag_->Error(value.pos, "value " + std::to_string(i + 1) + " of the call is a text, but '" +
                                    s.name + "' takes " + TypeName(ptype) + " " + pname +
                                    " there: convert it with num()");
        continue;
      }
      type = wanted;
    }
    int slot = static_cast<int>(i);
    // Each type has its own range of ten: int, then dec, then text. A dec as third value of a call
    // is 1 + 2 + 10 = 13; a text as first value of a return is 0 + 0 + 20 = 20.
    int param = base + slot + (type == VarType::kInt ? 0 : type == VarType::kDec ? 10 : 20);
    int kind = type == VarType::kText ? kText : type == VarType::kDec ? kRaw : kNumber;
    // A whole variable is passed as it is only when its type is the one wanted. Otherwise an int
    // variable given for a text parameter would skip its conversion.
    records_.AddArg(c, param, value, 0, kind, type == r.type);
  }
}

// Finds the target's type, then checks both sides before emitting kLet, so the errors reported
// here leave no half-built command.
void Generator::Assign(const Stmt& s) {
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
    NameRef ref = symbols_.Lookup(t.text);
    if (ref.kind == NameRef::kConst)
      return diag_->Error(t.pos, "'" + t.text + "' is a constant and cannot be assigned");
    if (ref.kind != NameRef::kVar) return diag_->Error(t.pos, "unknown variable '" + t.text + "'");
    if (ref.var->alias)
      return diag_->Error(t.pos,
                          "'" + t.text + "' is a subroutine parameter and cannot be assigned");
    type = ref.var->type;
  }
  // Operator 0 is '=' and 1 is '+=', the two that a text can take.
  if (type == VarType::kText && s.op > 1)
    return diag_->Error(t.pos, "a text variable takes only '=' and '+='");
  std::vector<uint8_t> tcode;
  ExprResult tr = expr_.Emit(t, &tcode, false);
  if (!tr.ok) return;
  ExprResult vr = expr_.Check(*s.value, false);
  if (!vr.ok) return;
  if (type != VarType::kText && vr.type == VarType::kText)
    return diag_->Error(s.value->pos,
                        "cannot assign a text to a number variable: convert it with num()");
  int c = records_.Emit(Cmd::kLet, s.pos.line);
  tr.decimal = false;  // the target is evaluated with its own type byte
  uint8_t target_type = type == VarType::kInt ? 1 : type == VarType::kDec ? 2 : 3;
  // The operator travels in the target's record, so the value's record has 0.
  records_.AddRecord(c, 0, target_type, s.op, tcode);
  // A plain variable gets no exception here: assigning a number variable to a text one must still
  // add the conversion.
  records_.AddArg(c, 1, *s.value, 0, type == VarType::kText ? kText : kRaw, false);
}

void Generator::Redim(const Stmt& s) {
  NameRef ref = symbols_.Lookup(s.name);
  if (ref.kind != NameRef::kVar || ref.var->alias || ref.var->system) {
    diag_->Error(s.pos, "expected a declared variable after 'redim'");
    return;
  }
  const VarInfo& v = *ref.var;
  if (s.dims.size() > 9) return diag_->Error(s.pos, "at most 9 dimensions");
  // The count of dimensions is fixed by the declaration; only their sizes may change.
  if (s.dims.size() != v.dims.size())
    return diag_->Error(s.pos, "'" + s.name + "' is declared with " +
                                   std::to_string(v.dims.size()) +
                                   " dimension(s); redim must keep that count");
  int number = v.type == VarType::kInt   ? Cmd::kDimInt
               : v.type == VarType::kDec ? Cmd::kDimDec
                                         : Cmd::kDimText;
  std::vector<uint8_t> code;
  // A variable without dimensions is a single token. An array is its token, the code of each size
  // in declared order, then the closing ')'.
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
  int c = records_.Emit(number, s.pos.line);
  records_.AddRecord(c, 0, 1, 0, code);
  // The value is added without conversion, so a text must meet a text and a number a number; int
  // and dec may mix. Without a fill value, record 1 is still written with a default of the
  // variable's type.
  if (s.value) {
    ExprResult r = expr_.Check(*s.value, false);
    if (!r.ok) return;
    if ((v.type == VarType::kText) != (r.type == VarType::kText))
      return diag_->Error(s.value->pos, std::string("the fill value must be ") +
                                            (v.type == VarType::kText ? "a text" : "a number"));
    records_.AddArg(c, 1, *s.value, 0, kRaw);
  } else if (v.type == VarType::kText) {
    records_.AddTextArg(c, 1, "", s.pos);
  } else {
    records_.AddIntArg(c, 1, 0);
  }
}

void Generator::Command(const Stmt& s) {
  const CommandDef* def = FindCommand(s.name);
  if (!def) {
    diag_->Error(s.pos, "unknown command or statement '" + s.name + "'");
    return;
  }
  // These commands need an entry in blocks_ and patched indexes, which only the statement forms
  // provide.
  if (def->structural) {
    diag_->Error(s.pos, "'" + s.name + "' is written with if / elif / else / loop / while / end");
    return;
  }
  // Ends the message through the same helper as a message that ends by itself, instead of emitting
  // the command directly.
  if (def->number == Cmd::kTextEnd) {
    EndMessage(s.pos.line);
    return;
  }
  std::set<int> given;
  int c = records_.Emit(def->number, s.pos.line);
  // A faulty argument is reported and skipped, so one run shows the errors of all the others too.
  for (const Arg& a : s.args) {
    int p = FindParam(*def, a.name);
    if (p < 0) {
      diag_->Error(a.pos, "command '" + s.name + "' has no parameter '" + a.name + "'");
      continue;
    }
    // Keyed by the parameter's index in the definition, not by the name as written.
    if (!given.insert(p).second) {
      diag_->Error(a.pos, "parameter '" + a.name + "' is given twice");
      continue;
    }
    if (a.op > 4) {
      diag_->Error(a.pos, "command parameters take the operators = += -= *= /= only");
      continue;
    }
    const ParamDef& pd = def->params[p];
    // A parameter named without a value acts as a switch and gets 1.
    if (!a.value) {
      records_.AddIntArg(c, p, 1);
      continue;
    }
    // The parameter's kind from the command table decides the conversion. A whole variable stays
    // unconverted by default, so output parameters can name theirs.
    records_.AddArg(c, p, *a.value, a.op, pd.kind);
  }
}

const char* Generator::TypeName(VarType type) {
  return type == VarType::kInt ? "int" : type == VarType::kDec ? "dec" : "text";
}

}  // namespace kxc
