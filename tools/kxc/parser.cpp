// The parser: tokens to statements (one statement per line) and expression trees, a statement
// at a time.
#include "compiler.h"

namespace kxc {
namespace {

// Gives the operator's position in the table, which is what the op fields of statements and
// arguments store, so the order of the table is part of their meaning: "*=" gives 3. Plain "="
// gives 0, so callers test for >= 0 and not for nonzero.
int AssignOp(const std::string& op) {
  static const char* ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
  for (int i = 0; i < 9; ++i)
    if (op == ops[i]) return i;
  return -1;
}

// Expressions nest (parentheses, indexes, conversions, unary operators) at most this deep: far
// beyond any real script, and far below what the compiler's stack allows.
constexpr int kMaxNesting = 200;

}  // namespace

// A recursive descent parser that needs one token of lookahead, so the tokens of a whole file are
// never held at once. Statement() chooses the form by the first word, Expression(), Unary() and
// Primary() build the trees, and failure is not passed back by return values: NextStatement() sees
// it in the diagnostics count.
class Parser {
 public:
  // Tokens from the lexer, or (lexer null) from the list.
  Parser(Lexer* lexer, std::vector<Token> list, Diagnostics* d)
      : lexer_(lexer), list_(std::move(list)), diag_(d) {
    // Slots 0 and 1 become the current and the next token. Slot 2, the one before, stays a default
    // token until the first Advance().
    Pull(&window_[0]);
    Pull(&window_[1]);
  }

  // Hands out only statements that parsed without an error. A faulty one is reported and dropped
  // and the loop goes on with the next line, so one call can report several errors before it
  // returns true, or false at the end.
  bool NextStatement(Stmt* out) {
    while (Cur().kind != Tok::kEnd) {
      if (Cur().kind == Tok::kNewline) {
        Advance();
        continue;
      }
      // The count before the statement is the reference for success. ReadDeclarations() gives the
      // lexer a Diagnostics of its own, so lexer errors there do not change this count.
      int errors = diag_->count();
      nesting_ = 0;
      abandoned_ = false;
      Stmt s = Statement();
      // Checked only while the statement has no error yet, so a line gives no follow-up error.
      // `goto a b` parses up to `a` and is reported at `b`.
      if (diag_->count() == errors && Cur().kind != Tok::kNewline && Cur().kind != Tok::kEnd)
        Error(Cur(), "expected the end of the line");
      const bool ok = diag_->count() == errors;
      // Runs after good and bad statements alike: it consumes the newline, and after an error the
      // rest of the line, so that parsing resumes at the next statement.
      SkipLine();
      if (ok) {
        *out = std::move(s);
        return true;
      }
    }
    return false;
  }

 private:
  // The token window: the current token, the next one and the one before (a ring of three; the
  // slot of the one before is refilled when the parser moves on).
  const Token& Cur() const { return window_[cur_]; }
  // With cur_ = 2 the next token is in slot 0 and the one before in slot 1.
  const Token& Next() const { return window_[(cur_ + 1) % 3]; }
  const Token& Prev() const { return window_[(cur_ + 2) % 3]; }
  // The refilled slot held the token before the previous one. A reference taken from Cur()
  // therefore still holds its token after one Advance(), and is overwritten by the second.
  void Advance() {
    cur_ = (cur_ + 1) % 3;
    Pull(&window_[(cur_ + 1) % 3]);
  }
  // The token after the window (kEnd again after the end).
  void Pull(Token* t) {
    // The list form stops at its last element and repeats it: three tokens are read as 0, 1, 2, 2
    // and so on. The list must therefore not be empty and must end with kEnd, or the loops that
    // wait for the end of the line would not stop.
    if (lexer_ != nullptr)
      lexer_->Next(t);
    else
      *t = list_[list_pos_ < list_.size() - 1 ? list_pos_++ : list_pos_];
  }
  bool IsOp(const char* op) const { return Cur().kind == Tok::kOp && Cur().text == op; }
  bool IsWord(const char* w) const { return Cur().kind == Tok::kIdent && Cur().text == w; }
  bool AtLineEnd() const { return Cur().kind == Tok::kNewline || Cur().kind == Tok::kEnd; }
  // Consumes the newline but stays on kEnd, which NextStatement() needs to see to finish.
  void SkipLine() {
    while (Cur().kind != Tok::kNewline && Cur().kind != Tok::kEnd) Advance();
    if (Cur().kind == Tok::kNewline) Advance();
  }
  static std::string Describe(const Token& t) {
    switch (t.kind) {
      case Tok::kEnd:
        return "the end of the file";
      case Tok::kNewline:
        return "the end of the line";
      case Tok::kString:
        return "a text literal";
      case Tok::kInt:
      case Tok::kDec:
        return "a number";
      case Tok::kTextLine:
        return "a message line";
      // The lexer stores the name without its '$', so it is put back for the message.
      case Tok::kSysVar:
        return "'$" + t.text + "'";
      default:
        return "'" + t.text + "'";
    }
  }
  void Error(const Token& t, const std::string& expected) {
    if (abandoned_) return;  // the statement's one error is out
    diag_->Error(t.pos, expected + ", found " + Describe(t));
  }

  // Enters one more level of expression nesting; past the limit the statement is abandoned with
  // one error and the rest of its line is skipped, so nothing deeper is parsed.
  bool Nest() {
    if (abandoned_) return false;
    // Level 200 is still accepted, level 201 is not. Each success must be paired with Unnest();
    // after a failure that is not needed, because NextStatement() sets the counter to 0 for the
    // next statement.
    if (++nesting_ <= kMaxNesting) return true;
    diag_->Error(Cur().pos, "expression nested more than " + std::to_string(kMaxNesting) +
                                " levels deep (parentheses, indexes, str()/num() and unary "
                                "operators count)");
    // The flag silences the errors that the unfinished callers would add while they return. The
    // skip stops before the newline, so SkipLine() ends this line and not the following one.
    abandoned_ = true;
    while (!AtLineEnd()) Advance();
    return false;
  }
  void Unnest() { --nesting_; }
  // Stands in for an expression that was given up. Callers look into their operands without a null
  // check, as Unary() does when it folds, so they must get a node; the statement is dropped anyway
  // because an error was counted.
  static ExprPtr Placeholder(const Pos& pos) {
    auto e = std::make_unique<Expr>();
    e->pos = pos;
    return e;
  }
  // On a mismatch the token is not consumed, so a caller that loops must make progress or leave by
  // itself.
  bool Expect(const char* op, const std::string& what) {
    if (IsOp(op)) {
      Advance();
      return true;
    }
    Error(Cur(), "expected " + what);
    return false;
  }
  // The lexer gives no empty identifier, so an empty result means failure; the token is then still
  // current. Keywords are not refused as names.
  std::string Ident(const std::string& what) {
    if (Cur().kind != Tok::kIdent) {
      Error(Cur(), "expected " + what);
      return "";
    }
    std::string name = Cur().text;
    Advance();
    return name;
  }
  VarType Type() {
    if (IsWord("int")) return Advance(), VarType::kInt;
    if (IsWord("dec")) return Advance(), VarType::kDec;
    if (IsWord("text")) return Advance(), VarType::kText;
    Error(Cur(), "expected a type: int, dec or text");
    return VarType::kNone;
  }

  // On an error the statement comes back partly filled; NextStatement() drops it by the error
  // count, so no caller sees it.
  Stmt Statement() {
    Stmt s;
    s.pos = Cur().pos;
    if (Cur().kind == Tok::kTextLine) {
      s.kind = StmtKind::kTextLine;
      s.text = Cur().text;
      s.text_cols = Cur().text_cols;
      Advance();
      return s;
    }
    if (Cur().kind == Tok::kSysVar) {
      Assignment(s);
      return s;
    }
    if (Cur().kind != Tok::kIdent) {
      Error(Cur(), "expected a statement, a command name or a message line ('>')");
      return s;
    }
    // A copy, because the name is used in conditions and messages after later Advance() calls have
    // refilled its slot.
    const std::string w = Cur().text;
    // An identifier followed by [ or an assignment operator is an assignment.
    if (Next().kind == Tok::kOp && (Next().text == "[" || AssignOp(Next().text) >= 0) &&
        w != "const") {
      // This test comes before the keywords, so `loop = 3` assigns to a variable named loop.
      // `const` is excepted so that `const = 5` is reported as a missing constant name.
      Assignment(s);
      return s;
    }
    Advance();
    if (w == "global" || w == "local") {
      s.kind = StmtKind::kVarDecl;
      s.global = w == "global";
      s.type = Type();
      // The position moves from the keyword to the name, so what is reported later about the
      // declaration points at the name.
      s.pos = Cur().pos;
      s.name = Ident("a variable name");
      while (IsOp("[")) {
        Advance();
        s.dims.push_back(Expression());
        Expect("]", "']' after the array size");
      }
      if (IsOp("=")) {
        Advance();
        s.value = Expression();
      }
    } else if (w == "const") {
      s.kind = StmtKind::kConst;
      s.pos = Cur().pos;
      s.name = Ident("a constant name");
      Expect("=", "'=' and the constant's value");
      s.value = Expression();
    } else if (w == "label") {
      s.kind = StmtKind::kLabel;
      s.pos = Cur().pos;
      s.name = Ident("a label name");
    } else if (w == "sub") {
      s.kind = StmtKind::kSub;
      s.pos = Cur().pos;
      s.name = Ident("a subroutine name");
      if (IsOp("(")) {
        Advance();
        // Each round passes a comma, stands at ')' or returns, so the loop also ends on bad input.
        // A comma right before ')' is accepted.
        while (!IsOp(")")) {
          VarType ty = Type();
          Pos pp = Cur().pos;
          std::string n = Ident("a parameter name");
          // Both lists grow together: entry i of sub_param_pos is the position of parameter i.
          s.sub_params.push_back({ty, n});
          s.sub_param_pos.push_back(pp);
          if (IsOp(",")) {
            Advance();
          } else if (!IsOp(")")) {
            Error(Cur(), "expected ',' or ')' in the parameter list");
            return s;
          }
        }
        Advance();
      }
    } else if (w == "if" || w == "elif" || w == "while") {
      s.kind = w == "if" ? StmtKind::kIf : w == "elif" ? StmtKind::kElif : StmtKind::kWhile;
      if (AtLineEnd())
        Error(Cur(), "expected a condition after '" + w + "'");
      else
        s.value = Expression();
    } else if (w == "else") {
      s.kind = StmtKind::kElse;
    } else if (w == "end") {
      s.kind = StmtKind::kEnd;
      // Another word, as in `end sub`, is left in place, and NextStatement() reports it as text
      // after the end of the statement. A bare `end` leaves end_word empty.
      if (IsWord("if") || IsWord("loop") || IsWord("while")) {
        s.end_word = Cur().text;
        Advance();
      }
    } else if (w == "loop") {
      s.kind = StmtKind::kLoop;
      // A `loop` without an expression leaves value null, and so do break, continue, leave and
      // restart below; users of the statement must test for it.
      if (!AtLineEnd()) s.value = Expression();
    } else if (w == "break" || w == "continue" || w == "leave" || w == "restart") {
      s.kind = w == "break"      ? StmtKind::kBreak
               : w == "continue" ? StmtKind::kContinue
               : w == "leave"    ? StmtKind::kLeave
                                 : StmtKind::kRestart;
      if (!AtLineEnd()) s.value = Expression();
    } else if (w == "goto") {
      s.kind = StmtKind::kGoto;
      LabelTarget(&s);
    } else if (w == "call") {
      s.kind = StmtKind::kCall;
      LabelTarget(&s);
      if (IsOp("(")) {
        Advance();
        ValueList(&s.call_args, ")");
        Expect(")", "')' after the call's values");
      }
    } else if (w == "return") {
      s.kind = StmtKind::kReturn;
      // The empty closing text means that only the end of the line closes the list.
      if (!AtLineEnd()) ValueList(&s.call_args, "");
    } else if (w == "redim") {
      s.kind = StmtKind::kRedim;
      s.pos = Cur().pos;
      s.name = Ident("a variable name");
      while (IsOp("[")) {
        Advance();
        s.dims.push_back(Expression());
        Expect("]", "']' after the size");
      }
      if (IsOp("=")) {
        Advance();
        s.value = Expression();
      }
    } else {
      // Any word that is no keyword becomes a command here; whether such a command exists is not
      // checked by the parser.
      s.kind = StmtKind::kCommand;
      s.name = w;
      while (!AtLineEnd()) {
        Arg a;
        a.pos = Cur().pos;
        a.name = Ident("a parameter name");
        // Ident() has reported the error without consuming the token, so going on would loop at
        // the same place.
        if (a.name.empty()) break;
        if (Cur().kind == Tok::kOp && AssignOp(Cur().text) >= 0) {
          a.op = AssignOp(Cur().text);
          Advance();
          a.value = Expression();
        }
        s.args.push_back(std::move(a));
        if (IsOp(",")) {
          Advance();
        } else if (!AtLineEnd()) {
          Error(Cur(), "expected ',' between the parameters of '" + w + "'");
          break;
        }
      }
    }
    return s;
  }

  // The target goes through Primary(), so `a[1][2] += 3` gives a variable with two index
  // expressions, op 1 and the value 3.
  Stmt& Assignment(Stmt& s) {
    s.kind = StmtKind::kAssign;
    s.target = Primary();
    if (Cur().kind == Tok::kOp && AssignOp(Cur().text) >= 0) {
      s.op = AssignOp(Cur().text);
      Advance();
      s.value = Expression();
    } else {
      Error(Cur(), "expected an assignment operator (= += -= *= /= %= &= |= ^=)");
    }
    return s;
  }

  // A plain identifier is a label name and is never read as a variable. A computed label must be
  // in parentheses, as in `goto (x)`, and lands in value; a text literal does too.
  void LabelTarget(Stmt* s) {
    if (Cur().kind == Tok::kIdent) {
      s->name = Cur().text;
      Advance();
    } else if (IsOp("(") || Cur().kind == Tok::kString) {
      s->value = Primary();
    } else {
      Error(Cur(), "expected a label name or a parenthesised text expression");
    }
  }

  // An omitted value is stored as null so that the later ones keep their positions: `1,,3` gives
  // 1, null, 3, and `()` gives an empty list. The closing token is left for the caller.
  void ValueList(std::vector<ExprPtr>* out, const char* close) {
    while (true) {
      if (IsOp(",")) {
        out->push_back(nullptr);
        Advance();
        continue;
      }
      if ((close[0] && IsOp(close)) || AtLineEnd()) {
        if (!out->empty() && Prev().kind == Tok::kOp && Prev().text == ",") out->push_back(nullptr);
        return;
      }
      out->push_back(Expression());
      if (IsOp(",")) {
        Advance();
        if ((close[0] && IsOp(close)) || AtLineEnd()) out->push_back(nullptr);
        continue;
      }
      return;
    }
  }

  // ---- expressions: precedence climbing ----
  static int Precedence(const std::string& op) {
    // A higher number binds tighter, in the relative order of C. The 0 for other operators, such
    // as ')' or '=', ends the loop in Expression().
    if (op == "||") return 1;
    if (op == "&&") return 2;
    if (op == "|") return 3;
    if (op == "^") return 4;
    if (op == "&") return 5;
    if (op == "==" || op == "!=") return 6;
    if (op == "<" || op == ">" || op == "<=" || op == ">=") return 7;
    if (op == "+" || op == "-") return 8;
    if (op == "*" || op == "/" || op == "%") return 9;
    return 0;
  }

 public:
  // Reads operators of at least min_prec. The right side is read with prec + 1, which makes equal
  // operators group from the left: in `10 - 4 - 3` the right side takes only 4, the loop then
  // wraps (10 - 4) and subtracts 3. Such chains grow by the loop and not by recursion, so they do
  // not count as nesting.
  ExprPtr Expression(int min_prec = 1) {
    ExprPtr left = Unary();
    while (Cur().kind == Tok::kOp) {
      int prec = Precedence(Cur().text);
      if (prec < min_prec || prec == 0) break;
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::kBinary;
      e->pos = Cur().pos;
      e->text = Cur().text;
      Advance();
      e->args.push_back(std::move(left));
      e->args.push_back(Expression(prec + 1));
      left = std::move(e);
    }
    return left;
  }

 private:
  ExprPtr Unary() {
    if (IsOp("-") || IsOp("!") || IsOp("~") || IsOp("+")) {
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::kUnary;
      e->pos = Cur().pos;
      e->text = Cur().text;
      Advance();
      if (!Nest()) return Placeholder(e->pos);
      e->args.push_back(Unary());
      Unnest();
      // A unary plus leaves no node; the operand itself is returned.
      if (e->text == "+") return std::move(e->args[0]);
      // fold a negative literal
      if (e->text == "-" && e->args[0]->kind == ExprKind::kInt) {
        // Negated as unsigned because the lexer stores 9223372036854775808 as the lowest int64_t,
        // whose signed negation would overflow. Here 0 - 2^63 wraps to the same bits, so
        // -9223372036854775808 comes out right.
        e->args[0]->int_value =
            static_cast<int64_t>(0ull - static_cast<uint64_t>(e->args[0]->int_value));
        e->args[0]->pos = e->pos;
        return std::move(e->args[0]);
      }
      if (e->text == "-" && e->args[0]->kind == ExprKind::kDec) {
        e->args[0]->dec_value = -e->args[0]->dec_value;
        e->args[0]->pos = e->pos;
        return std::move(e->args[0]);
      }
      return e;
    }
    // A '&' gets here only where a value should start; between two values Expression() has already
    // taken it as the binary operator.
    if (IsOp("&")) {
      auto e = std::make_unique<Expr>();
      e->kind = ExprKind::kBareRef;
      e->pos = Cur().pos;
      Advance();
      if (Cur().kind == Tok::kIdent || Cur().kind == Tok::kSysVar) {
        e->args.push_back(Primary());
      } else {
        Error(Cur(), "expected a variable name after '&'");
      }
      return e;
    }
    return Primary();
  }

  ExprPtr Primary() {
    auto e = std::make_unique<Expr>();
    e->pos = Cur().pos;
    // This refers to a window slot, so the cases copy what they need before they call Advance().
    const Token& t = Cur();
    switch (t.kind) {
      case Tok::kInt:
        e->kind = ExprKind::kInt;
        e->int_value = t.int_value;
        Advance();
        return e;
      case Tok::kDec:
        e->kind = ExprKind::kDec;
        e->dec_value = t.dec_value;
        Advance();
        return e;
      case Tok::kString:
        e->kind = ExprKind::kString;
        e->text = t.text;
        Advance();
        return e;
      case Tok::kIdent:
      case Tok::kSysVar: {
        e->kind = t.kind == Tok::kIdent ? ExprKind::kVar : ExprKind::kSysVar;
        e->text = t.text;
        Advance();
        // str and num are conversions only directly before '('; elsewhere they are ordinary
        // variable names.
        if (e->kind == ExprKind::kVar && (e->text == "str" || e->text == "num") && IsOp("(")) {
          e->kind = e->text == "str" ? ExprKind::kConvStr : ExprKind::kConvNum;
          Advance();
          if (!Nest()) return Placeholder(e->pos);
          e->args.push_back(Expression());
          Unnest();
          Expect(")", "')' after the converted value");
          return e;
        }
        while (IsOp("[")) {
          e->has_index = true;
          Advance();
          // The level is given back after each index, so `a[1][2]` reaches depth 1, while
          // `a[b[1]]` reaches 2.
          if (!Nest()) return Placeholder(e->pos);
          e->args.push_back(Expression());
          Unnest();
          Expect("]", "']' after the index");
        }
        return e;
      }
      case Tok::kOp:
        if (t.text == "(") {
          Advance();
          if (!Nest()) return Placeholder(e->pos);
          ExprPtr inner = Expression();
          Unnest();
          Expect(")", "')'");
          // Parentheses leave no node of their own; the grouping lives on in the shape of the
          // tree. This is also why `-(5)` folds to a literal.
          return inner;
        }
        [[fallthrough]];
      default:
        Error(t, "expected a value (number, text, variable or '(')");
        e->kind = ExprKind::kInt;
        // Stepping over the bad token makes progress, but never over the end of the line, or
        // SkipLine() would drop the next line as well.
        if (!AtLineEnd()) Advance();
        return e;
    }
  }

  // Not owned here; StatementReader holds the lexer.
  Lexer* lexer_;
  std::vector<Token> list_;
  size_t list_pos_ = 0;
  Diagnostics* diag_;
  Token window_[3];
  int cur_ = 0;
  int nesting_ = 0;         // expression nesting of the current statement
  bool abandoned_ = false;  // the current statement went past the nesting limit
};

// Children are released from a list, not by recursion: a chain of 100 000 terms is a tree that
// deep.
Expr::~Expr() {
  // Every node's children are moved out before the node is destroyed, so the destructor that runs
  // for it finds only null entries and goes no deeper.
  std::vector<ExprPtr> pending;
  for (ExprPtr& a : args) {
    if (a) pending.push_back(std::move(a));
  }
  while (!pending.empty()) {
    ExprPtr e = std::move(pending.back());
    pending.pop_back();
    for (ExprPtr& a : e->args) {
      if (a) pending.push_back(std::move(a));
    }
  }
}

// The parser's constructor already pulls two tokens, so the lexer must exist before the parser is
// made.
StatementReader::StatementReader(const std::string& source, int file, Diagnostics* lex_diag,
                                 Diagnostics* diag)
    : lexer_(std::make_unique<Lexer>(source, Pos{file, 1, 1}, lex_diag)),
      parser_(std::make_unique<Parser>(lexer_.get(), std::vector<Token>(), diag)) {}

StatementReader::StatementReader(std::vector<Token> tokens, Diagnostics* diag)
    : parser_(std::make_unique<Parser>(nullptr, std::move(tokens), diag)) {}

// Defined here because destroying the parser needs the complete Parser class, which only this
// source file has.
StatementReader::~StatementReader() = default;

bool StatementReader::Next(Stmt* s) {
  return parser_->NextStatement(s);
}

// Parses the whole file, so all its syntax errors are reported, but keeps only constants, variable
// declarations and subroutines with parameters; other statements are dropped.
FileDecls ReadDeclarations(const std::string& source, int file, Diagnostics* diag) {
  // The lexer runs ahead of the parser a token at a time; its errors are gathered apart so that
  // the file's report lists them first, as for a file lexed whole before it is parsed.
  Diagnostics lex_diag(diag->file_names());
  Diagnostics parse_diag(diag->file_names());
  FileDecls out;
  StatementReader reader(source, file, &lex_diag, &parse_diag);
  Stmt s;
  while (reader.Next(&s)) {
    if (s.kind == StmtKind::kConst || s.kind == StmtKind::kVarDecl)
      out.decls.push_back(std::move(s));
    else if (s.kind == StmtKind::kSub && !s.sub_params.empty())
      out.subs.push_back(std::move(s));
  }
  // The order of these two calls puts the lexer's errors first.
  diag->Append(lex_diag);
  diag->Append(parse_diag);
  return out;
}

}  // namespace kxc
