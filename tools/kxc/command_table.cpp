// Reads the command catalogue's tables into kxc's command table, and holds the other fixed tables
// of kxc.kbn: the file-error texts and the named keys.
#include "command_table.h"

#include <unordered_map>

namespace kxc {
namespace {

// Expands each catalogue entry into a CommandDef with its parameters beside it. Entries go out in
// catalogue order and nothing here sorts them, so the rule that entry i is command number i rests
// on the order of the catalogue itself.
std::vector<CommandDef> Build() {
  std::vector<CommandDef> t;
  for (const talven::CommandCatalogueEntry& entry : talven::kCommandCatalogue) {
    CommandDef c;
    c.number = entry.number;
    c.name = entry.script_name;
    c.meaning = entry.meaning;
    // Statement-form commands stay in the table, so name lookup finds them too. A caller that
    // accepts commands by name has to test this flag itself.
    c.structural = entry.form == talven::CommandForm::kStatement;
    c.player_runs = entry.player == talven::PlayerSupport::kRuns;
    // Parameters are looked up by the command's number, not by its place in the loop. They are
    // pushed in index order, so the place in params is the parameter index that FindParam returns.
    for (int i = 0; i < talven::ParamCount(entry.number); ++i) {
      const talven::CatalogueParam& p = talven::CatalogueParamOf(entry.number, i);
      std::string name = p.name;
      // Numbered parameters share a base name in the catalogue: base "x" with number 2 becomes
      // "x2", and number 0 gives "x0". A negative number means the name is used as it stands.
      if (p.number >= 0) name += std::to_string(p.number);
      c.params.push_back({std::move(name), static_cast<uint8_t>(p.kind), p.range_class, p.meaning});
    }
    t.push_back(std::move(c));
  }
  return t;
}

}  // namespace

// Built on the first call and kept until the program ends. FindCommand hands out pointers into
// this vector, so its elements must never move or change after that.
const std::vector<CommandDef>& CommandTable() {
  static const std::vector<CommandDef> table = Build();
  return table;
}

// The name must match exactly, case included. The index is made once, on the first call, and the
// pointer returned stays valid as long as the table does.
const CommandDef* FindCommand(const std::string& name) {
  static const std::unordered_map<std::string, const CommandDef*> by_name = [] {
    std::unordered_map<std::string, const CommandDef*> m;
    // c has to be a reference: the address of a loop copy would dangle once the loop moves on. If
    // two commands shared a name, the later one would win.
    for (const auto& c : CommandTable()) m[c.name] = &c;
    return m;
  }();
  auto it = by_name.find(name);
  return it == by_name.end() ? nullptr : it->second;
}

// Searches in index order, so the first match wins. The result can be 0, which is a valid index,
// so callers must compare with -1 and not test for truth.
int FindParam(const CommandDef& cmd, const std::string& name) {
  for (size_t i = 0; i < cmd.params.size(); ++i)
    if (cmd.params[i].name == name) return static_cast<int>(i);
  return -1;
}

// The position in the list is the error number, so texts[13] is the access-denied text. Numbers
// 15, 26 and 35 have no name of their own and hold the unknown-error text as placeholders;
// dropping one would shift every text after it.
const std::vector<std::string>& FileErrorTexts() {
  // Run-time library error numbers 0-36 (errno of the Microsoft C run-time library).
  static const std::vector<std::string> texts = {
      "エラーはありません。",                          // 0
      "操作は許可されていません。",                    // 1 EPERM
      "ファイルまたはディレクトリが見つかりません。",  // 2 ENOENT
      "プロセスが見つかりません。",                    // 3 ESRCH
      "関数呼び出しが中断されました。",                // 4 EINTR
      "入出力エラーです。",                            // 5 EIO
      "デバイスまたはアドレスが見つかりません。",      // 6 ENXIO
      "引数リストが長すぎます。",                      // 7 E2BIG
      "実行形式のエラーです。",                        // 8 ENOEXEC
      "ファイル番号が不正です。",                      // 9 EBADF
      "子プロセスがありません。",                      // 10 ECHILD
      "リソースが一時的に利用できません。",            // 11 EAGAIN
      "メモリが不足しています。",                      // 12 ENOMEM
      "アクセスが拒否されました。",                    // 13 EACCES
      "アドレスが不正です。",                          // 14 EFAULT
      "不明なエラーです。",                            // 15
      "デバイスまたはリソースが使用中です。",          // 16 EBUSY
      "ファイルが既に存在します。",                    // 17 EEXIST
      "デバイスをまたぐリンクはできません。",          // 18 EXDEV
      "デバイスが見つかりません。",                    // 19 ENODEV
      "ディレクトリではありません。",                  // 20 ENOTDIR
      "ディレクトリです。",                            // 21 EISDIR
      "引数が不正です。",                              // 22 EINVAL
      "システムで開いているファイルが多すぎます。",    // 23 ENFILE
      "開いているファイルが多すぎます。",              // 24 EMFILE
      "入出力制御の操作が不適切です。",                // 25 ENOTTY
      "不明なエラーです。",                            // 26
      "ファイルが大きすぎます。",                      // 27 EFBIG
      "ディスクの空き容量が不足しています。",          // 28 ENOSPC
      "シークが不正です。",                            // 29 ESPIPE
      "読み取り専用のファイルシステムです。",          // 30 EROFS
      "リンクが多すぎます。",                          // 31 EMLINK
      "パイプが壊れています。",                        // 32 EPIPE
      "数学関数の引数が定義域外です。",                // 33 EDOM
      "結果が大きすぎます。",                          // 34 ERANGE
      "不明なエラーです。",                            // 35
      "リソースのデッドロックが発生しました。",        // 36 EDEADLK
  };
  return texts;
}

// Entries are numbered by position, so a key put in the middle renumbers all that follow: "0" is
// entry 28 and "a" is entry 38 because of the 28 keys listed first. The generic shift, ctrl and
// alt have entries apart from their left and right forms.
const std::vector<NamedKey>& NamedKeys() {
  static const std::vector<NamedKey> keys = [] {
    std::vector<NamedKey> k = {
        {"any", 0},           {"mouse_left", 1}, {"mouse_right", 2}, {"mouse_middle", 4},
        {"wheel_up", 5},      {"wheel_down", 6}, {"mouse_move", 7},  {"backspace", 8},
        {"tab", 9},           {"enter", 13},     {"shift", 16},      {"ctrl", 17},
        {"alt", 18},          {"pause", 19},     {"esc", 27},        {"space", 32},
        {"page_up", 33},      {"page_down", 34}, {"end", 35},        {"home", 36},
        {"left", 37},         {"up", 38},        {"right", 39},      {"down", 40},
        {"print_screen", 44}, {"insert", 45},    {"delete", 46},     {"help", 47}};
    // NamedKey keeps only a pointer to its name. These are string literals, which live as long as
    // the program, so the pointers outlast this lambda.
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                    "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                    "s", "t", "u", "v", "w", "x", "y", "z"};
    static const char* pad[] = {"num0",          "num1",         "num2",         "num3",
                                "num4",          "num5",         "num6",         "num7",
                                "num8",          "num9",         "num_multiply", "num_add",
                                "num_separator", "num_subtract", "num_decimal",  "num_divide"};
    static const char* fkeys[] = {"f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",  "f8",
                                  "f9",  "f10", "f11", "f12", "f13", "f14", "f15", "f16",
                                  "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};
    // Each run of keys has consecutive key numbers, so the number is a base plus the index: "7" is
    // 48 + 7 = 55 and "z" is 65 + 25 = 90. The loop bounds are written out by hand and must match
    // the array lengths.
    for (int i = 0; i < 10; ++i) k.push_back({digits[i], static_cast<uint8_t>(48 + i)});
    for (int i = 0; i < 26; ++i) k.push_back({letters[i], static_cast<uint8_t>(65 + i)});
    // The pad operators follow straight on from the pad digits, so num_multiply is 96 + 10 = 106
    // and num_divide is 111, just below f1 at 112.
    for (int i = 0; i < 16; ++i) k.push_back({pad[i], static_cast<uint8_t>(96 + i)});
    for (int i = 0; i < 24; ++i) k.push_back({fkeys[i], static_cast<uint8_t>(112 + i)});
    k.insert(k.end(),
             {{"num_lock", 144},  {"scroll_lock", 145}, {"lshift", 160},    {"rshift", 161},
              {"lctrl", 162},     {"rctrl", 163},       {"lalt", 164},      {"ralt", 165},
              {"semicolon", 186}, {"equals", 187},      {"comma", 188},     {"minus", 189},
              {"period", 190},    {"slash", 191},       {"backquote", 192}, {"lbracket", 219},
              {"backslash", 220}, {"rbracket", 221},    {"quote", 222},     {"oem102", 226}});
    return k;
  }();
  return keys;
}

}  // namespace kxc
