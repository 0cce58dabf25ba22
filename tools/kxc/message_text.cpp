// Message text: the lines of a message become text commands, the message commands between its
// lines and for the {wait}, {br} and {page} marks, a print command for each {value} insert, and
// the closing text_end with the message's number.
#include "statements.h"

#include "command_table.h"

namespace kxc {

void Generator::EndMessage(int line) {
  int c = records_.Emit(Cmd::kTextEnd, line);
  records_.AddHolder(c, 0, ++prog_->message_count);
}

void Generator::TextLine(const Stmt& s) {
  // Split into text runs and {…} parts.
  std::string run;
  std::vector<int> run_cols;
  auto flush = [&]() {
    if (run.empty()) return;
    std::string cp;
    size_t bad = 0;
    if (!talven::Utf8ToCp932At(run, &cp, &bad)) {
      size_t n = 1;
      while (bad + n < run.size() && (static_cast<unsigned char>(run[bad + n]) & 0xC0) == 0x80) ++n;
      diag_->Error(
          Pos{file_, s.pos.line, run_cols[bad]},
          "the character '" + run.substr(bad, n) + "' cannot be written in Shift-JIS (CP932)");
    } else {
      int c = records_.Emit(Cmd::kText, s.pos.line);
      records_.AddTextArg(c, 0, cp, Pos{file_, s.pos.line, run_cols[0]});
    }
    run.clear();
    run_cols.clear();
  };
  const std::string& t = s.text;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\\' && i + 1 < t.size() && (t[i + 1] == '{' || t[i + 1] == '}' || t[i + 1] == '\\')) {
      run += t[i + 1];
      run_cols.push_back(s.text_cols[i]);
      ++i;
      continue;
    }
    if (c == '{') {
      size_t close = t.find('}', i);
      if (close == std::string::npos) {
        diag_->Error(Pos{file_, s.pos.line, s.text_cols[i]},
                     "expected '}' to close '{' in the message line");
        return;
      }
      flush();
      std::string inner = t.substr(i + 1, close - i - 1);
      Inline(inner, Pos{file_, s.pos.line, s.text_cols[i] + 1});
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

void Generator::Inline(const std::string& inner, Pos pos) {
  std::string word;
  for (char ch : inner)
    if (ch != ' ') word += ch;
  if (word == "wait" || word == "br" || word == "page") {
    int c = records_.Emit(Cmd::kMessage, pos.line);
    records_.AddIntArg(c, word == "wait" ? 15 : word == "br" ? 11 : 12, 1);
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

}  // namespace kxc
