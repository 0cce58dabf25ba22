/*
 * Resolves the script's names and hands out the numbers of variables and labels. Declarations are
 * checked, folded to constants and appended to the Program, and the maps here keep indexes into
 * its vectors, which stay right when those vectors grow. Lookup depends on two pieces of state
 * that change during compilation: the current file, which selects the local variables, and the
 * aliases of the sub being compiled. Labels are entered as their places become known, so uses can
 * be checked only once every file is done.
 */
#include "symbols.h"

#include <set>

#include "command_table.h"

namespace kxc {

namespace {

const std::set<std::string>& Keywords() {
  static const std::set<std::string> k = {
      "global", "local",  "const", "label", "sub",      "if",    "elif",    "else",
      "end",    "loop",   "while", "break", "continue", "leave", "restart", "goto",
      "call",   "return", "redim", "int",   "dec",      "text",  "str",     "num"};
  return k;
}

}  // namespace

bool IsKeyword(const std::string& name) {
  return Keywords().count(name) > 0;
}

// Tries the narrowest scope first, so a sub parameter hides a local, a local hides a global, and
// constants come last. An unknown name gives a default NameRef without an error report. For a
// variable in user_vars the result points into that vector, and a later DefineVar may reallocate
// it, so don't keep a NameRef across declarations.
NameRef SymbolTable::Lookup(const std::string& name) {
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

// For a local the clash test indexes locals_ by file_ with no range check, so set_file must
// already have selected the script being declared. A local may reuse the name of a global, which
// it then hides, but not that of a constant.
bool SymbolTable::CheckNewName(const Stmt& s, bool local) {
  if (IsKeyword(s.name))
    return diag_->Error(s.pos, "'" + s.name + "' is a keyword; expected another name"), false;
  if (FindCommand(s.name))
    return diag_->Error(s.pos, "'" + s.name + "' is a command name; expected another name"), false;
  bool taken = consts_.count(s.name) ||
               (local ? locals_[file_].count(s.name) > 0 : globals_.count(s.name) > 0);
  if (taken) return diag_->Error(s.pos, "'" + s.name + "' is already declared"), false;
  return true;
}

// When the value doesn't fold, nothing is stored and the name stays undefined.
void SymbolTable::DefineConst(const Stmt& s, ExprCompiler& expr) {
  if (!CheckNewName(s, false) || globals_.count(s.name)) return;
  ConstValue v;
  if (expr.Fold(*s.value, &v)) consts_[s.name] = v;
}

// A script of 0 or more declares a local of that script, a negative one a global. The number is
// taken only at the end, so a declaration given up on the way uses none.
void SymbolTable::DefineVar(const Stmt& s, int script, ExprCompiler& expr) {
  if (!CheckNewName(s, script >= 0)) return;
  VarInfo v;
  v.type = s.type;
  v.script = script;
  int64_t total = 1;
  if (s.dims.size() > 9) diag_->Error(s.pos, "at most 9 dimensions");
  for (const auto& d : s.dims) {
    ConstValue c;
    if (!expr.Fold(*d, &c)) return;
    if (c.type != VarType::kInt || c.i < 1 || c.i > 4000000) {
      diag_->Error(d->pos, "an array size must be an integer from 1 to 4000000");
      return;
    }
    v.dims.push_back(static_cast<int32_t>(c.i));
    total *= c.i;
    // Tested after each factor, so the product can't overflow: both factors are at most 4000000,
    // which keeps it within 16 million million. For example 2000 x 2000 passes, while 2000 x 2001
    // = 4002000 is refused.
    if (total > 4000000) {
      diag_->Error(s.pos, "the array has more than 4000000 elements");
      return;
    }
  }
  if (s.value) {
    ConstValue c;
    if (!expr.Fold(*s.value, &c)) return;
    bool ok = true;
    if (v.type == VarType::kText) {
      if (c.type != VarType::kText)
        ok = false;
      else
        ok = expr.ToCp932(c.s, &v.init_text, s.value->pos);
      // The limit counts bytes after conversion, and a Japanese character usually takes two.
      if (ok && v.init_text.size() > 4095)
        diag_->Error(s.value->pos, "initial text longer than 4095 bytes"), ok = false;
    } else if (c.type == VarType::kText) {
      ok = false;
    } else if (v.type == VarType::kInt) {
      // A decimal given to an integer variable loses its fraction toward zero: 2.9 becomes 2 and
      // -2.9 becomes -2.
      v.init_int = c.type == VarType::kInt ? c.i : static_cast<int64_t>(c.d);
    } else {
      v.init_dec = c.type == VarType::kDec ? c.d : static_cast<double>(c.i);
    }
    // Only a wrong type ends the declaration here. A text that is merely too long has been
    // reported already, and its variable is still declared so that later references to it resolve.
    if (!ok && c.type != v.type) {
      diag_->Error(s.value->pos, std::string("the initial value must be ") +
                                     (v.type == VarType::kText ? "a text" : "a number"));
      return;
    }
  }
  // Globals and the locals of all scripts share one number sequence, and kxv.kbn stores the number
  // in 16 bits.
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

// Types are appended to the list under the sub's name, so this must run once; a second run would
// double every list.
void SymbolTable::CollectSubParams() {
  for (const FileDecls& f : decls_) {
    for (const Stmt& s : f.subs) {
      std::vector<VarType>& types = sub_params_[s.name];
      for (const auto& [type, name] : s.sub_params) types.push_back(type);
    }
  }
}

const std::vector<VarType>* SymbolTable::SubParamTypes(const std::string& name) const {
  auto sub = name.empty() ? sub_params_.end() : sub_params_.find(name);
  return sub == sub_params_.end() ? nullptr : &sub->second;
}

// Searches the declarations because sub_params_ keeps the types without the names. If the sub or
// the index isn't found, the result is a shared pair of type kNone with an empty name, so the
// reference is valid either way.
const std::pair<VarType, std::string>& SymbolTable::SubParam(const std::string& name,
                                                             size_t i) const {
  for (const FileDecls& f : decls_) {
    for (const Stmt& st : f.subs) {
      if (st.name == name && i < st.sub_params.size()) return st.sub_params[i];
    }
  }
  static const std::pair<VarType, std::string> none{VarType::kNone, ""};
  return none;
}

void SymbolTable::DeclareSubParams(const Stmt& s) {
  aliases_.clear();
  if (s.sub_params.size() > 10) diag_->Error(s.pos, "a subroutine has at most 10 parameters");
  for (size_t i = 0; i < s.sub_params.size() && i < 10; ++i) {
    const auto& [type, name] = s.sub_params[i];
    Stmt probe;
    probe.name = name;
    probe.pos = s.sub_param_pos[i];
    if (IsKeyword(name) || FindCommand(name)) {
      diag_->Error(probe.pos,
                   "'" + name + "' is a keyword or command name; expected another parameter name");
      continue;
    }
    VarInfo v;
    v.alias = true;
    v.alias_index = static_cast<int>(i) + 1;
    v.type = type;
    // These are the system variables arg_int, arg_dec and arg_text. The element is the parameter's
    // position in the whole list, not among those of its type: for (int a, text b), a is element 1
    // of variable 50 and b is element 2 of variable 52.
    v.number = type == VarType::kInt ? 50 : type == VarType::kDec ? 51 : 52;
    v.system = true;
    v.writable = false;
    aliases_[name] = v;
  }
}

void SymbolTable::DefineLabel(const std::string& name, const Pos& pos, const LabelPlace& place,
                              ExprCompiler& expr) {
  std::string cp;
  if (!expr.ToCp932(name, &cp, pos)) return;
  // WriteKxl stores the length of the name in one byte.
  if (cp.size() > 255) return diag_->Error(pos, "a label name is at most 255 bytes");
  // The index entered is the one the push_back below will fill, so nothing may return between a
  // successful insertion and that push_back.
  auto [known, added] = label_index_.try_emplace(cp, prog_->labels.size());
  if (!added) {
    const Label& l = prog_->labels[known->second];
    return diag_->Error(pos, "label '" + name + "' is already defined at " +
                                 diag_->FileName(l.pos.file) + ":" + std::to_string(l.pos.line) +
                                 ":" + std::to_string(l.pos.col));
  }
  Label l;
  l.name = cp;
  // The hash covers the CP932 bytes, not the UTF-8 ones; WriteKxl groups the labels by its top
  // byte.
  l.hash = talven::Crc32(cp);
  l.command_index = place.command_index;
  l.script = static_cast<uint16_t>(place.script);
  l.cond_depth = static_cast<int8_t>(place.cond_depth);
  l.loop_depth = static_cast<int8_t>(place.loop_depth);
  l.pos = pos;
  prog_->labels.push_back(l);
}

// Runs after the last file because a label may be used before its definition or from another file.
void SymbolTable::CheckLabels() {
  for (const LabelUse& u : prog_->label_uses)
    if (!label_index_.count(u.name))
      diag_->Error(u.pos,
                   "unknown label '" + u.name + "': expected a name defined with label or sub");
  // Reported only when there is no other error, since an earlier error may be the reason why the
  // label was not entered.
  if (!label_index_.count("SYSTEM_START") && diag_->count() == 0)
    diag_->Error("the game has no label SYSTEM_START (where the SYSTEM process starts)");
}

}  // namespace kxc
