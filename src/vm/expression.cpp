// The expression evaluator. See expression.h for the token table and the limits.
#include "vm/expression.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/byte_reader.h"
#include "base/sjis.h"

namespace talven {
namespace {

// Translates the first operand byte of a variable token: a backquote and a hash sign have markers
// of their own, and any other byte counts as plain.
uint8_t MarkerOf(uint8_t byte) {
  if (byte == 0x60) return ExpressionMachine::kMarkerBackquote;
  if (byte == 0x23) return ExpressionMachine::kMarkerHash;
  return ExpressionMachine::kMarkerPlain;
}

// Returns -1 for anything that is not a hex digit, which is how TextToNumber finds the end of the
// digits.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The operation handlers. Each returns false when the evaluation must stop.
struct ExpressionOps {
  using M = ExpressionMachine;
  using Entry = ExpressionMachine::Entry;

  // Tells which cell of an entry counts: i in integer arithmetic, d in decimal. Inside brackets
  // the answer is always integer, even in a decimal evaluation, because Close reads the indexes
  // from i.
  static bool IntArith(const M& m) { return m.integer_mode_ || m.depth_ > 0; }

  // Always returns false, so a handler can report and stop in a single return statement.
  static bool Malformed(M& m) { return m.BufferError("expression code"); }

  // Fills every table place that has no operation of its own, so an unknown token byte ends in a
  // report.
  static bool Unknown(M& m, const uint8_t*, size_t) {
    m.reporter_.ReportLocated(kErrUnknownOperation, true);
    return false;
  }
  // A comma does nothing: the index before it is already on the stack, and Close counts the
  // entries to learn how many there are.
  static bool Separator(M&, const uint8_t*, size_t) { return true; }

  // ---- constants ----
  static bool PushInt(M& m, int64_t v) { return m.Push(v, static_cast<double>(v)); }
  // The integer constants are sign-extended from their size to 64 bits, so the byte 0xFF pushes
  // -1. Each handler checks only the minimum operand length; Run skips the whole operand whatever
  // its size.
  static bool ConstB(M& m, const uint8_t* p, size_t n) {
    if (n < 1) return Malformed(m);
    return PushInt(m, static_cast<int8_t>(p[0]));
  }
  static bool ConstW(M& m, const uint8_t* p, size_t n) {
    if (n < 2) return Malformed(m);
    return PushInt(m, static_cast<int16_t>(LoadU16(p)));
  }
  static bool ConstI(M& m, const uint8_t* p, size_t n) {
    if (n < 4) return Malformed(m);
    return PushInt(m, LoadI32(p));
  }
  static bool ConstL(M& m, const uint8_t* p, size_t n) {
    if (n < 8) return Malformed(m);
    return PushInt(m, static_cast<int64_t>(LoadU64(p)));
  }
  // The operand holds the bit pattern of a double, copied with memcpy to avoid an aliased read.
  // Both cells are filled: 2.7 gives i = 2, and d = 2.7 in decimal mode or 2.0 in integer mode.
  static bool ConstF(M& m, const uint8_t* p, size_t n) {
    if (n < 8) return Malformed(m);
    const uint64_t bits = LoadU64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return m.Push(TruncateTowardZero(d),
                  IntArith(m) ? static_cast<double>(TruncateTowardZero(d)) : d);
  }

  // ---- text literal ----
  static bool Literal(M& m, const uint8_t* p, size_t n) {
    // The first operand byte is the quote character. The text runs from the next byte to the
    // closing quote, or to the end of the operand when there is none.
    if (n < 1) return Malformed(m);
    uint32_t slot;
    if (!m.NewSlot(&slot)) return false;
    char* out = m.slots_[slot].get();
    const uint8_t quote = p[0];
    size_t len = 0;
    // Leaves one byte for the terminating zero.
    const size_t limit = M::kTextSize - 1;
    for (size_t k = 1; k < n;) {
      uint8_t c = p[k];
      if (c == '\\' && k + 1 < n) {
        const uint8_t next = p[k + 1];
        // Only these three escapes are translated; before any other character the backslash is
        // simply left out, so \q gives q.
        if (next == '\\' || next == 'n' || next == 't') {
          if (len >= limit) return m.BufferError("expression text length");
          out[len++] = next == '\\' ? '\\' : next == 'n' ? '\n' : '\t';
          k += 2;
          continue;
        }
        ++k;  // dropped; the next character is treated normally
        c = next;
      } else if (c == '\\') {
        break;  // a lone backslash at the very end
      }
      if (c == quote) break;
      // A double-byte character is copied as a pair, since its second byte may equal a backslash
      // (0x5C) and would otherwise be read as the start of an escape.
      if (IsSjisLead(c) && k + 1 < n) {
        if (len + 2 > limit) return m.BufferError("expression text length");
        out[len++] = static_cast<char>(c);
        out[len++] = static_cast<char>(p[k + 1]);
        k += 2;
        continue;
      }
      if (len >= limit) return m.BufferError("expression text length");
      out[len++] = static_cast<char>(c);
      ++k;
    }
    out[len] = 0;
    m.slot_length_[slot] = static_cast<uint16_t>(len);
    // Push creates a number entry with both cells 0; setting its slot afterwards turns it into a
    // text.
    if (!m.Push(0, 0.0)) return false;
    m.stack_[m.top_ - 1].slot = slot;
    return true;
  }

  // ---- variables ----
  static bool VariableOperand(M& m, const uint8_t* p, size_t n, int* number, uint8_t* marker) {
    // A variable operand is one marker byte followed by a 16-bit variable number.
    if (n < 3) return Malformed(m);
    // In load mode variables cannot be read. The evaluation stops without a report, and
    // unresolvable_ tells the caller why.
    if (m.modes_.load) {
      m.unresolvable_ = true;
      return false;
    }
    *marker = MarkerOf(p[0]);
    *number = LoadU16(p + 1);
    return true;
  }

  // A variable without brackets stands for its element 0. In reference and target mode the
  // outermost variable is only named, not read, so a 0 takes its place on the stack; variables
  // inside brackets are still read, because their values are needed as indexes.
  static bool Head(M& m, const uint8_t* p, size_t n) {
    int number = 0;
    uint8_t marker = 0;
    if (!VariableOperand(m, p, n, &number, &marker)) return false;
    m.last_ = {number, 0, marker, false};
    if (m.depth_ == 0 && (m.modes_.reference || m.modes_.target)) return m.Push(0, 0.0);
    return m.PushVariable(number, 0, IntArith(m));
  }

  // Starts an indexed variable. It remembers where the placeholder entry goes, pushes it, and
  // raises the depth so that the indexes that follow use integer arithmetic. Close finds those
  // indexes directly above the placeholder.
  static bool Open(M& m, const uint8_t* p, size_t n) {
    int number = 0;
    uint8_t marker = 0;
    if (!VariableOperand(m, p, n, &number, &marker)) return false;
    m.open_[m.depth_] = {m.top_, number, marker};
    if (!m.Push(0, 0.0)) return false;
    ++m.depth_;
    return true;
  }

  // Ends an indexed variable: the entries above the placeholder are the indexes, first dimension
  // lowest. They are folded into one flat element number, last dimension fastest. With sizes 4 and
  // 5, the indexes 2 and 3 give 0 * 4 + 2 = 2, then 2 * 5 + 3 = 13. What follows depends on the
  // mode: the element is read and pushed, or only recorded in last_.
  static bool Close(M& m, const uint8_t*, size_t) {
    if (m.depth_ == 0) return Malformed(m);
    // The depth drops before anything else, so the IntArith call at the end answers for the level
    // around the brackets. That lets a decimal element keep its fraction in a decimal evaluation.
    --m.depth_;
    const auto ref = m.open_[m.depth_];
    const int first = ref.position + 1;
    const int count = m.top_ - first;
    // A text cannot be an index, so one among the entries stops the evaluation.
    for (int j = 0; j < count; ++j) {
      if (m.stack_[first + j].slot != 0) {
        m.reporter_.ReportLocated(kErrTextNumberMix, true);
        return false;
      }
    }
    const bool top_level = m.depth_ == 0;
    // Reference mode hands over the raw indexes and never looks the variable up, so it need not
    // exist or have those elements. The count is kept in full, while at most kMaxDimensions values
    // are stored.
    if (top_level && m.modes_.reference) {
      m.ref_indexes_.count = count;
      for (int j = 0; j < count && j < kMaxDimensions; ++j) {
        m.ref_indexes_.values[j] = m.stack_[first + j].i;
      }
      m.last_ = {ref.number, 0, ref.marker, false};
      m.top_ = first;  // the placeholder (0) stays
      return true;
    }
    const Variable* v = m.variables_.Get(ref.number);
    // A system number without a declared type has no sizes to check against, so its first index is
    // passed on as it is, or 0 when there is none.
    const bool undeclared_system =
        ref.number < kFirstUserVariable && (v == nullptr || v->type == VarType::kNone);
    int64_t flat = 0;
    bool inside = true;
    if (undeclared_system) {
      flat = count > 0 ? m.stack_[first].i : 0;  // a selector
    } else if (v == nullptr || v->type == VarType::kNone) {
      // A target may be a variable that does not exist; it is then recorded with element -1
      // instead of being reported.
      if (!(top_level && m.modes_.target)) {
        m.reporter_.ReportLocated(kErrMissingVariable, true);
        return false;
      }
      inside = false;
    } else {
      // Unsigned arithmetic makes an overflow wrap with a defined result. The loop may therefore
      // run on after a bad index, since inside already remembers the failure.
      uint64_t acc = 0;
      for (int j = 0; j < count; ++j) {
        const int64_t index = m.stack_[first + j].i;
        // An index beyond the supported dimensions meets size 0 and so always counts as outside.
        const int32_t size = j < kMaxDimensions ? v->sizes[j] : 0;
        // Compared as unsigned, a negative index becomes a huge number, so one test rejects both
        // ends of the range.
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(static_cast<int64_t>(size))) {
          inside = false;
        }
        acc =
            acc * static_cast<uint64_t>(static_cast<int64_t>(size)) + static_cast<uint64_t>(index);
      }
      flat = static_cast<int64_t>(acc);
    }
    // Target mode does not read the element. An index outside the array is passed on as element
    // -1, and the placeholder 0 stays as the result on the stack.
    if (top_level && m.modes_.target) {
      m.last_ = {ref.number, inside ? flat : -1, ref.marker, false};
      m.top_ = first;
      return true;
    }
    if (!inside) {
      m.reporter_.ReportLocated(kErrIndexOutOfRange, true);
      return false;
    }
    m.last_ = {ref.number, flat, ref.marker, false};
    // Drops the indexes and the placeholder together, so the element's value lands where the
    // placeholder was.
    m.top_ = ref.position;
    return m.PushVariable(ref.number, flat, IntArith(m));
  }

  // Names a variable without reading it, whatever the mode or depth. The bare flag in last_ sets
  // this apart from Head, and the 0 pushed keeps the stack balanced.
  static bool Bare(M& m, const uint8_t* p, size_t n) {
    int number = 0;
    uint8_t marker = 0;
    if (!VariableOperand(m, p, n, &number, &marker)) return false;
    m.last_ = {number, 0, marker, true};
    return m.Push(0, 0.0);
  }

  // ---- unary ----
  static bool Negate(M& m, const uint8_t*, size_t) {
    if (m.top_ < 1) return Malformed(m);
    Entry& e = m.stack_[m.top_ - 1];
    // Only the cell of the current mode is updated, and the other goes stale. This works because
    // the results and indexes are later read from the cell of that same mode.
    if (IntArith(m)) {
      // Subtracting as unsigned avoids signed overflow: INT64_MIN stays INT64_MIN.
      e.i = static_cast<int64_t>(0 - static_cast<uint64_t>(e.i));
    } else {
      e.d = -e.d;
    }
    return true;
  }

  // Converts the top entry to text in a new slot; an entry that is already text stays as it is.
  static bool ToText(M& m, const uint8_t*, size_t) {
    if (m.top_ < 1) return Malformed(m);
    Entry& e = m.stack_[m.top_ - 1];
    if (e.slot != 0) return true;
    uint32_t slot;
    if (!m.NewSlot(&slot)) return false;
    char* out = m.slots_[slot].get();
    size_t len;
    if (IntArith(m)) {
      // to_chars writes no terminating zero, so the last byte is held back for the one added
      // below.
      const auto r = std::to_chars(out, out + M::kTextSize - 1, e.i);
      len = static_cast<size_t>(r.ptr - out);
    } else {
      // "%f" always writes six decimals, so 1.5 becomes 1.500000. Very large values need hundreds
      // of digits, hence the length check.
      const int w = std::snprintf(out, M::kTextSize, "%f", e.d);
      if (w < 0 || static_cast<size_t>(w) >= M::kTextSize) {
        return m.BufferError("expression text length");
      }
      len = static_cast<size_t>(w);
    }
    out[len] = 0;
    m.slot_length_[slot] = static_cast<uint16_t>(len);
    // The cells of a text are 0, which the arithmetic and ordering handlers rely on when they meet
    // a text.
    e = {0, 0.0, slot};
    return true;
  }

  // Replaces a text by its number and fills both cells. The slot is not given back; it stays taken
  // until the next ResetState.
  static bool ToNumber(M& m, const uint8_t*, size_t) {
    if (m.top_ < 1) return Malformed(m);
    Entry& e = m.stack_[m.top_ - 1];
    if (e.slot == 0) return true;
    int64_t i = 0;
    double d = 0.0;
    const std::string_view text(m.slots_[e.slot].get(), m.slot_length_[e.slot]);
    if (!m.TextToNumber(text, IntArith(m), &i, &d)) return false;
    e = {i, d, 0};
    return true;
  }

  // ---- binary ----
  // Pops b and returns a (the new top). nullptr: fewer than two entries.
  static Entry* Pop2(M& m, Entry** b) {
    if (m.top_ < 2) return nullptr;
    // The popped entry is not erased, so *b stays readable until the next push overwrites it.
    --m.top_;
    *b = &m.stack_[m.top_];
    return &m.stack_[m.top_ - 1];
  }

// Opens each binary handler: it declares a, the left operand that also receives the result, and b,
// the right operand, and returns from the handler when the stack holds fewer than two entries.
#define TALVEN_BINARY_PROLOGUE \
  Entry* b;                    \
  Entry* a = Pop2(m, &b);      \
  if (a == nullptr) return Malformed(m);

  // Adds two numbers or joins two texts; a text with a number is reported.
  static bool Add(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    if (a->slot != 0 || b->slot != 0) {
      if (a->slot == 0 || b->slot == 0) {
        m.reporter_.ReportLocated(kErrTextNumberMix, true);
        return false;
      }
      const size_t la = m.slot_length_[a->slot];
      const size_t lb = m.slot_length_[b->slot];
      if (la + lb > M::kTextSize - 1) return m.BufferError("expression text length");
      char* out = m.slots_[a->slot].get();
      // The right text is appended in the left one's slot. Every text entry has a slot of its own,
      // so no other entry changes. With lengths 3 and 2, the bytes go to positions 3 and 4 and the
      // zero to position 5.
      std::memcpy(out + la, m.slots_[b->slot].get(), lb);
      out[la + lb] = 0;
      m.slot_length_[a->slot] = static_cast<uint16_t>(la + lb);
      return true;
    }
    if (IntArith(m)) {
      a->i = static_cast<int64_t>(static_cast<uint64_t>(a->i) + static_cast<uint64_t>(b->i));
    } else {
      a->d += b->d;
    }
    return true;
  }
  // From here on the arithmetic handlers clear the slot, so the result is always a number and a
  // text operand counts as 0. The integer branches of subtraction and multiplication work
  // unsigned, so they wrap on overflow.
  static bool Sub(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    if (IntArith(m)) {
      a->i = static_cast<int64_t>(static_cast<uint64_t>(a->i) - static_cast<uint64_t>(b->i));
    } else {
      a->d -= b->d;
    }
    return true;
  }
  static bool Mul(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    if (IntArith(m)) {
      a->i = static_cast<int64_t>(static_cast<uint64_t>(a->i) * static_cast<uint64_t>(b->i));
    } else {
      a->d *= b->d;
    }
    return true;
  }
  // Division by zero gives 0 in both modes and reports nothing. Integer division drops the
  // fraction toward zero: -7 / 2 is -3.
  static bool Div(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    if (IntArith(m)) {
      if (b->i == 0) {
        a->i = 0;
      } else if (b->i == -1) {
        a->i = static_cast<int64_t>(0 - static_cast<uint64_t>(a->i));  // INT64_MIN / -1 wraps
      } else {
        a->i /= b->i;
      }
    } else {
      a->d = b->d == 0.0 ? 0.0 : a->d / b->d;
    }
    return true;
  }
  static bool Rem(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    // The divisor -1 is handled apart because INT64_MIN % -1 is undefined in C++, while any
    // remainder by -1 is 0 anyway.
    if (IntArith(m)) a->i = (b->i == 0 || b->i == -1) ? 0 : a->i % b->i;
    return true;
  }
  // The bit operations exist only for integers; in decimal mode the left number stays as the
  // result.
  static bool BitAnd(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    if (IntArith(m)) a->i &= b->i;
    return true;
  }
  static bool BitOr(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    if (IntArith(m)) a->i |= b->i;
    return true;
  }
  static bool BitXor(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    a->slot = 0;
    if (IntArith(m)) a->i ^= b->i;
    return true;
  }

  // Writes the truth value to both cells, so it can be read in either mode, and clears the slot.
  static void SetTruth(Entry* a, bool value) {
    *a = {value ? 1 : 0, value ? 1.0 : 0.0, 0};
  }
  // Both operands are already evaluated when this runs, so there is no short circuit. A text has
  // cells of 0 and counts as false.
  static bool LogAnd(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    SetTruth(a, IntArith(m) ? (a->i != 0 && b->i != 0) : (a->d != 0.0 && b->d != 0.0));
    return true;
  }
  static bool LogOr(M& m, const uint8_t*, size_t) {
    TALVEN_BINARY_PROLOGUE
    SetTruth(a, IntArith(m) ? (a->i != 0 || b->i != 0) : (a->d != 0.0 || b->d != 0.0));
    return true;
  }

  // -1, 0, 1 comparing two texts byte for byte (unsigned), shorter first on a common prefix.
  static int CompareTexts(M& m, const Entry& a, const Entry& b) {
    const std::string_view ta(m.slots_[a.slot].get(), m.slot_length_[a.slot]);
    const std::string_view tb(m.slots_[b.slot].get(), m.slot_length_[b.slot]);
    const int c = ta.compare(tb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  // Equality: texts with texts, numbers with numbers; a mix reports 160010.
  static bool Equality(M& m, bool want_equal) {
    TALVEN_BINARY_PROLOGUE
    bool equal;
    if (a->slot != 0 || b->slot != 0) {
      if (a->slot == 0 || b->slot == 0) {
        m.reporter_.ReportLocated(kErrTextNumberMix, true);
        return false;
      }
      equal = CompareTexts(m, *a, *b) == 0;
    } else {
      equal = IntArith(m) ? a->i == b->i : a->d == b->d;
    }
    // Shared by both operators: for "not equal", want_equal is false and the comparison result is
    // inverted.
    SetTruth(a, equal == want_equal);
    return true;
  }
  static bool Eq(M& m, const uint8_t*, size_t) {
    return Equality(m, true);
  }
  static bool Ne(M& m, const uint8_t*, size_t) {
    return Equality(m, false);
  }

  // Ordering: two texts compare byte for byte (the implementer's choice); otherwise the cells
  // of the arithmetic mode (a text's cells are 0).
  template <typename Pred>
  static bool Order(M& m, Pred pred) {
    TALVEN_BINARY_PROLOGUE
    int c;
    if (a->slot != 0 && b->slot != 0) {
      c = CompareTexts(m, *a, *b);
    } else if (IntArith(m)) {
      c = a->i < b->i ? -1 : a->i > b->i ? 1 : 0;
    } else {
      c = a->d < b->d ? -1 : a->d > b->d ? 1 : (a->d == b->d ? 0 : 2);  // 2: unordered (NaN)
    }
    // With a NaN operand all four orderings are false. Without the test for 2, Gt and Ge would
    // take the unordered mark for "greater".
    SetTruth(a, c != 2 && pred(c));
    return true;
  }
  static bool Gt(M& m, const uint8_t*, size_t) {
    return Order(m, [](int c) { return c > 0; });
  }
  static bool Lt(M& m, const uint8_t*, size_t) {
    return Order(m, [](int c) { return c < 0; });
  }
  static bool Ge(M& m, const uint8_t*, size_t) {
    return Order(m, [](int c) { return c >= 0; });
  }
  static bool Le(M& m, const uint8_t*, size_t) {
    return Order(m, [](int c) { return c <= 0; });
  }
#undef TALVEN_BINARY_PROLOGUE

  // One handler for each possible byte value, so Run can index the table with any token byte
  // without a range check.
  struct Table {
    M::OpHandler ops[256];
    Table() {
      for (auto& op : ops) op = &Unknown;
      ops[static_cast<uint8_t>('B')] = &ConstB;
      ops[static_cast<uint8_t>('W')] = &ConstW;
      ops[static_cast<uint8_t>('I')] = &ConstI;
      ops[static_cast<uint8_t>('L')] = &ConstL;
      ops[static_cast<uint8_t>('F')] = &ConstF;
      ops[static_cast<uint8_t>('M')] = &Literal;
      ops[static_cast<uint8_t>('H')] = &Head;
      ops[static_cast<uint8_t>('V')] = &Open;
      ops[static_cast<uint8_t>(')')] = &Close;
      ops[static_cast<uint8_t>('v')] = &Bare;
      ops[static_cast<uint8_t>('R')] = &Negate;
      ops[static_cast<uint8_t>('s')] = &ToText;
      ops[static_cast<uint8_t>('i')] = &ToNumber;
      ops[static_cast<uint8_t>('+')] = &Add;
      ops[static_cast<uint8_t>('-')] = &Sub;
      ops[static_cast<uint8_t>('*')] = &Mul;
      ops[static_cast<uint8_t>('/')] = &Div;
      ops[static_cast<uint8_t>('%')] = &Rem;
      ops[static_cast<uint8_t>('A')] = &BitAnd;
      ops[static_cast<uint8_t>('O')] = &BitOr;
      ops[static_cast<uint8_t>('^')] = &BitXor;
      ops[static_cast<uint8_t>('&')] = &LogAnd;
      ops[static_cast<uint8_t>('|')] = &LogOr;
      ops[static_cast<uint8_t>('=')] = &Eq;
      ops[static_cast<uint8_t>('!')] = &Ne;
      ops[static_cast<uint8_t>('>')] = &Gt;
      ops[static_cast<uint8_t>('<')] = &Lt;
      ops[static_cast<uint8_t>('Z')] = &Ge;
      ops[static_cast<uint8_t>('S')] = &Le;
      ops[static_cast<uint8_t>(',')] = &Separator;
    }
  };
  // Built once on first use and shared by all machines; the constructor calls it, so the table is
  // ready before the first Run.
  static const Table& GetTable() {
    static const Table table;
    return table;
  }
};

ExpressionMachine::ExpressionMachine(VariableStore& variables, Reporter& reporter,
                                     RunState& run_state)
    : variables_(variables), reporter_(reporter), run_state_(run_state) {
  variables_.AttachEvaluator(this);
  (void)ExpressionOps::GetTable();
}

ExpressionMachine::~ExpressionMachine() = default;

// Clears what one evaluation leaves behind. Slot numbers restart at 1 because slot 0 marks a
// number, and the allocated text buffers are kept for reuse. modes_ is not touched here, since
// EvaluateReference and EvaluateTarget set it just before Run.
void ExpressionMachine::ResetState() {
  top_ = 0;
  depth_ = 0;
  next_slot_ = 1;
  last_ = {};
  unresolvable_ = false;
  failed_ = false;
  ref_indexes_.count = 0;
  // The result is read from this entry, so code that pushes nothing evaluates to the number 0.
  stack_[0] = {0, 0.0, 0};
}

// Marks the evaluation as failed. The stack stays as it was at the stop, so the Evaluate methods
// still return whatever stack_[0] holds.
bool ExpressionMachine::Fail() {
  failed_ = true;
  return false;
}

bool ExpressionMachine::BufferError(const char* what) {
  reporter_.ReportLocated(kErrInternalBuffer, true, {ReportArg::Text(what)});
  return false;
}

// Every push through here makes a number entry; callers that push a text set the slot afterwards.
bool ExpressionMachine::Push(int64_t i, double d) {
  if (top_ >= kStackSize) return BufferError("expression stack");
  stack_[top_++] = {i, d, 0};
  return true;
}

// Takes the next text slot. Slots are handed out in order and only released all together by
// ResetState.
bool ExpressionMachine::NewSlot(uint32_t* slot) {
  if (next_slot_ >= kTextSlots) return BufferError("expression texts");
  // A buffer is allocated the first time its slot is needed and then kept for later evaluations.
  if (!slots_[next_slot_]) {
    slots_[next_slot_].reset(new (std::nothrow) char[kTextSize]);
    if (!slots_[next_slot_]) {
      // The nothrow allocation returns null instead of throwing; running out of memory raises the
      // quit flag and stops the evaluation.
      run_state_.SetQuit(true);
      return false;
    }
  }
  *slot = next_slot_++;
  return true;
}

// Pushes the value of one element. System variables take their type from the store and may have a
// source that limits the elements; user variables must exist and have a type. A failed check
// reports and pushes nothing.
bool ExpressionMachine::PushVariable(int number, int64_t element, bool integer_arithmetic) {
  const Variable* v = variables_.Get(number);
  VarType type;
  if (number < kFirstUserVariable) {
    type = variables_.ReadType(number);
    // A system value read beyond the elements its source has now (dropped-file names).
    SystemVariableSource* source = variables_.SystemSource(number);
    if (source != nullptr && !source->HasElement(number, element)) {
      reporter_.ReportLocated(kErrIndexOutOfRange, true);
      return false;
    }
  } else {
    if (v == nullptr || v->type == VarType::kNone) {
      reporter_.ReportLocated(kErrMissingVariable, true);
      return false;
    }
    type = v->type;
    // Fast paths for user numbers.
    if (type == VarType::kInteger && v->Contains(element)) {
      const int64_t value = v->integers[static_cast<size_t>(element)];
      return Push(value, static_cast<double>(value));
    }
  }
  switch (type) {
    case VarType::kInteger: {
      const int64_t value = variables_.ReadInteger(number, element);
      return Push(value, static_cast<double>(value));
    }
    case VarType::kDecimal: {
      const double value = variables_.ReadDecimal(number, element);
      // Fills the cells as ConstF does, so a decimal variable and a decimal constant behave alike.
      return Push(TruncateTowardZero(value),
                  integer_arithmetic ? static_cast<double>(TruncateTowardZero(value)) : value);
    }
    case VarType::kText: {
      const std::string* text = variables_.ReadText(number, element);
      // A missing text counts as empty. The text is copied into a slot, so that joining in place
      // cannot change the variable itself.
      const size_t len = text != nullptr ? text->size() : 0;
      if (len > kTextSize - 1) return BufferError("expression text length");
      uint32_t slot;
      if (!NewSlot(&slot)) return false;
      if (len > 0) std::memcpy(slots_[slot].get(), text->data(), len);
      slots_[slot][len] = 0;
      slot_length_[slot] = static_cast<uint16_t>(len);
      if (!Push(0, 0.0)) return false;
      stack_[top_ - 1].slot = slot;
      return true;
    }
    // Only a system number can get here, since a user variable without a type was reported above;
    // its value is 0.
    case VarType::kNone:
      break;
  }
  return Push(0, 0.0);
}

// Runs the token code: each token is an operation byte, a 16-bit operand length n and n operand
// bytes. For 2 + 3, the first constant goes to stack_[0], the second to stack_[1], and the
// addition leaves 5 in stack_[0]. The first handler that returns false ends the run.
bool ExpressionMachine::Run(const uint8_t* code, size_t length, bool integer_arithmetic) {
  ResetState();
  integer_mode_ = integer_arithmetic;
  const OpHandler* ops = ExpressionOps::GetTable().ops;
  size_t pos = 0;
  while (pos < length) {
    if (length - pos < 3) {
      BufferError("expression code");
      return Fail();
    }
    const uint8_t op = code[pos];
    const size_t n = LoadU16(code + pos + 1);
    // Written as a subtraction, which cannot underflow because at least 3 bytes remain at this
    // point.
    if (n > length - pos - 3) {
      BufferError("expression code");
      return Fail();
    }
    const uint8_t* operand = code + pos + 3;
    // Inline fast paths (see the header); each either completes the token or falls through.
    switch (op) {
      case 'B':
        // When the operand is too short or the stack is full, the token falls through to the
        // handler, which makes the report.
        if (n >= 1 && top_ < kStackSize) {
          const int64_t v = static_cast<int8_t>(operand[0]);
          stack_[top_++] = {v, static_cast<double>(v), 0};
          pos += n + 3;
          continue;
        }
        break;
      case 'H':
        // Load mode and the outermost variable in reference or target mode need the special
        // treatment in Head, so they are kept out of this path.
        if (n >= 3 && !modes_.load && top_ < kStackSize &&
            (depth_ > 0 || (!modes_.reference && !modes_.target))) {
          const int number = LoadU16(operand + 1);
          const Variable* v = variables_.Get(number);
          if (number >= kFirstUserVariable && v != nullptr && v->type == VarType::kInteger) {
            const int64_t value = v->integers[0];
            stack_[top_++] = {value, static_cast<double>(value), 0};
            // last_ must end up exactly as Head would set it, because the callers read it after
            // the run.
            last_.number = number;
            last_.element = 0;
            last_.marker = MarkerOf(operand[0]);
            last_.bare = false;
            pos += n + 3;
            continue;
          }
        }
        break;
      case '+':
      case '-':
      case '*':
      case '%':
      case '=':
      case '!':
      case '>':
      case '<':
        // Covers integer arithmetic on two numbers only; texts, decimals and stacks that are too
        // short are left to the handlers. The results here must match those of the handlers.
        if (top_ >= 2 && (integer_mode_ || depth_ > 0) && stack_[top_ - 1].slot == 0 &&
            stack_[top_ - 2].slot == 0) {
          Entry& a = stack_[top_ - 2];
          const int64_t b = stack_[top_ - 1].i;
          const uint64_t ua = static_cast<uint64_t>(a.i), ub = static_cast<uint64_t>(b);
          int64_t r;
          switch (op) {
            case '+':
              r = static_cast<int64_t>(ua + ub);
              break;
            case '-':
              r = static_cast<int64_t>(ua - ub);
              break;
            case '*':
              r = static_cast<int64_t>(ua * ub);
              break;
            case '%':
              r = (b == 0 || b == -1) ? 0 : a.i % b;
              break;
            case '=':
              r = a.i == b;
              break;
            case '!':
              r = a.i != b;
              break;
            case '>':
              r = a.i > b;
              break;
            default:
              r = a.i < b;
              break;
          }
          a.i = r;
          // Comparisons fill both cells, as SetTruth does; arithmetic changes only i, as its
          // handlers do.
          if (op == '=' || op == '!' || op == '>' || op == '<') a.d = static_cast<double>(r);
          --top_;
          pos += n + 3;
          continue;
        }
        break;
      default:
        break;
    }
    if (!ops[op](*this, operand, n)) return Fail();
    pos += n + 3;
  }
  return true;
}

// Types 2 and 4 calculate in decimal, all others in integers, whose result is converted to double
// at the end. The outcome of Run is not returned, so a failure shows only in failed_.
double ExpressionMachine::EvaluateDecimal(const uint8_t* code, size_t length, int eval_type) {
  const bool integer = eval_type != 2 && eval_type != 4;
  Run(code, length, integer);
  return integer ? static_cast<double>(stack_[0].i) : stack_[0].d;
}

double ExpressionMachine::EvaluateDecimalAlways(const uint8_t* code, size_t length) {
  Run(code, length, false);
  return stack_[0].d;
}

// Here only type 4 selects decimal arithmetic. The view points into a text slot and holds until
// the next evaluation reuses it. is_text separates an empty text (true) from a number (false),
// since both give an empty view.
std::string_view ExpressionMachine::EvaluateTextView(const uint8_t* code, size_t length,
                                                     int eval_type, bool* is_text) {
  Run(code, length, eval_type != 4);
  const uint32_t slot = stack_[0].slot;
  *is_text = slot != 0;
  if (slot == 0) return {};
  return {slots_[slot].get(), slot_length_[slot]};
}

// dest must have room for the text and its terminating zero, at most kTextSize bytes. When the
// result is a number, dest is left untouched and 0 is returned; an empty text also returns 0 but
// writes the zero.
size_t ExpressionMachine::EvaluateText(char* dest, const uint8_t* code, size_t length,
                                       int eval_type) {
  bool is_text;
  const std::string_view text = EvaluateTextView(code, length, eval_type, &is_text);
  if (!is_text) return 0;
  std::memcpy(dest, text.data(), text.size());
  dest[text.size()] = 0;
  return text.size();
}

// Finds which variable an expression names, without reading it; the indexes go to ref_indexes_.
// The mode is cleared right after the run so that later evaluations read values again. The
// returned reference is to last_, which the next evaluation overwrites.
const ExpressionMachine::LastVariable& ExpressionMachine::EvaluateReference(const uint8_t* code,
                                                                            size_t length) {
  modes_.reference = true;
  Run(code, length, true);
  modes_.reference = false;
  return last_;
}

// Like EvaluateReference, but the indexes are folded into one element number, which is -1 when the
// variable or the element does not exist.
const ExpressionMachine::LastVariable& ExpressionMachine::EvaluateTarget(const uint8_t* code,
                                                                         size_t length,
                                                                         int eval_type) {
  modes_.target = true;
  Run(code, length, eval_type != 2 && eval_type != 4);
  modes_.target = false;
  return last_;
}

// Converts a text to both number forms. On failure the outputs are not written, so callers must
// check the result before using them.
bool ExpressionMachine::TextToNumber(std::string_view text, bool integer_arithmetic,
                                     int64_t* as_integer, double* as_decimal) {
  (void)integer_arithmetic;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  // Hexadecimal needs a lowercase "0x". The digits end at the first other character and the rest
  // is ignored: "0x1F" gives 1, then 1 * 16 + 15 = 31. Sixteen digits fill all 64 bits, so sixteen
  // F digits give -1.
  if (n >= 2 && p[0] == '0' && p[1] == 'x') {
    uint64_t value = 0;
    size_t digits = 0;
    size_t k = 2;
    while (k < n && HexValue(p[k]) >= 0) {
      if (++digits > 16) return false;
      value = (value << 4) | static_cast<uint64_t>(HexValue(p[k]));
      ++k;
    }
    if (digits == 0) return false;
    *as_integer = static_cast<int64_t>(value);
    *as_decimal = static_cast<double>(*as_integer);
    return true;
  }
  bool point = false;
  // Checks only which characters occur, not their order. An empty text passes and ends up as 0.
  for (size_t k = 0; k < n; ++k) {
    const uint8_t c = p[k];
    if (c == '.') {
      point = true;
    } else if (!((c >= '0' && c <= '9') || c == '-')) {
      reporter_.ReportLocated(kErrTextNotNumber, true);
      return false;
    }
  }
  if (point) {
    double d = 0.0;
    // from_chars does not depend on the locale and reads the longest valid start of the text; when
    // nothing can be read, d stays 0.
    std::from_chars(text.data(), text.data() + n, d);
    *as_decimal = d;
    *as_integer = TruncateTowardZero(d);
  } else {
    int64_t i = 0;
    const auto r = std::from_chars(text.data(), text.data() + n, i);
    // from_chars leaves i unchanged when the number is out of range, so the nearest 64-bit limit
    // is chosen by the sign.
    if (r.ec == std::errc::result_out_of_range) i = (n > 0 && p[0] == '-') ? INT64_MIN : INT64_MAX;
    *as_integer = i;
    *as_decimal = static_cast<double>(i);
  }
  return true;
}

}  // namespace talven
