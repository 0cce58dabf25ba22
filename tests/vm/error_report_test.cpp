// Error reports: safe formatting, texts, the location header, the quit rule.
#include <gtest/gtest.h>

#include "platform/text_codec.h"
#include "vm/error_report.h"
#include "vm/error_report_format.h"
#include "vm/vm_game_fixture.h"

namespace talven {
namespace {

// Checks the error reporter in three layers. The first tests call the formatter directly through a
// small wrapper. The fixture tests then drive a report object whose display callbacks record what
// would be shown, so return value, quit flag, text and header can be compared. The last test runs
// a small built game, where a script command raises the report. Expected Japanese text is written
// as UTF-8 and converted to CP932 before comparison, because messages are held in that encoding.
std::string Fmt(std::string_view f, std::initializer_list<ReportArg> args) {
  return FormatReport(f, std::span<const ReportArg>(args.begin(), args.size()));
}

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. A
// failed conversion is recorded and the test carries on with whatever is in `out`.
std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(Utf8ToCp932(utf8, out));
  return out;
}

TEST(ErrorReportFormat, Directives) {
  EXPECT_EQ(Fmt("a%sb", {ReportArg::Text("X")}), "aXb");
  // Without a size prefix, values are taken as 32 bits, so -1 under %u prints 4294967295.
  EXPECT_EQ(Fmt("%d/%i/%u", {ReportArg::Int(-5), ReportArg::Int(7), ReportArg::Int(-1)}),
            "-5/7/4294967295");
  EXPECT_EQ(Fmt("%x %X %o", {ReportArg::Int(255), ReportArg::Int(255), ReportArg::Int(8)}),
            "ff FF 10");
  EXPECT_EQ(Fmt("[%5d][%-5d][%05d]", {ReportArg::Int(42), ReportArg::Int(42), ReportArg::Int(42)}),
            "[   42][42   ][00042]");
  // Precision cuts before width pads: "abcdef" becomes "ab", then gets four spaces to fill six
  // columns.
  EXPECT_EQ(Fmt("[%6.2s][%-4s]", {ReportArg::Text("abcdef"), ReportArg::Text("x")}),
            "[    ab][x   ]");
  EXPECT_EQ(Fmt("%c%c", {ReportArg::Int('o'), ReportArg::Int('k')}), "ok");
  EXPECT_EQ(Fmt("100%%", {ReportArg::Int(1)}), "100%");
  // 4294967297 is 2^32 + 1. %lld and %I64d keep all 64 bits, while %ld keeps the low 32 and prints
  // 1, even where the host's long is wider.
  EXPECT_EQ(Fmt("%lld %ld %I64d", {ReportArg::Int(4294967297LL), ReportArg::Int(4294967297LL),
                                   ReportArg::Int(-4294967297LL)}),
            "4294967297 1 -4294967297");
  // h and hh narrow to 16 and 8 bits: 65537 is 2^16 + 1 and 257 is 2^8 + 1, so both print 1.
  EXPECT_EQ(Fmt("%hd %hhu", {ReportArg::Int(65537), ReportArg::Int(257)}), "1 1");
  // A star takes its own argument ahead of the value: 4 is the width for 7, then 2 is the
  // precision for "xyz".
  EXPECT_EQ(Fmt("%*d|%.*s",
                {ReportArg::Int(4), ReportArg::Int(7), ReportArg::Int(2), ReportArg::Text("xyz")}),
            "   7|xy");
  EXPECT_EQ(Fmt("%+d % d %#x", {ReportArg::Int(3), ReportArg::Int(3), ReportArg::Int(16)}),
            "+3  3 0x10");
}

TEST(ErrorReportFormat, MissingAndMismatchedArgumentsAreHarmless) {
  EXPECT_EQ(Fmt("%s %s", {ReportArg::Text("a")}), "a (?)");
  EXPECT_EQ(Fmt("%s", {ReportArg::Int(5)}), "(?)");
  EXPECT_EQ(Fmt("%d", {ReportArg::Text("a")}), "(?)");
  // A mismatched argument is still consumed. %d uses up "a", so %s gets "b" and later directives
  // stay aligned.
  EXPECT_EQ(Fmt("%d %s", {ReportArg::Text("a"), ReportArg::Text("b")}), "(?) b");
  // Unsupported directives are copied through as text, as are the unfinished ones below.
  EXPECT_EQ(Fmt("%n%p%f", {ReportArg::Int(1)}), "%n%p%f");
  EXPECT_EQ(Fmt("end %", {ReportArg::Int(1)}), "end %");
  EXPECT_EQ(Fmt("cut %5l", {ReportArg::Int(1)}), "cut %5l");
  // The width does not fit in 32 bits; the padded result must stop at 1024 characters.
  EXPECT_EQ(Fmt("%99999999999d", {ReportArg::Int(1)}).size(), 1024u);
  EXPECT_EQ(Fmt("%s%s%s%s%s%s%s%s%s%s", {}), "(?)(?)(?)(?)(?)(?)(?)(?)(?)(?)");
}

class ErrorReportsTest : public ::testing::Test {
 protected:
  ErrorReportsTest() {
    display.on_error = [this](int code, std::string_view title, std::string_view msg) {
      codes.push_back(code);
      titles.emplace_back(title);
      messages.emplace_back(msg);
    };
    reports.set_display(&display);
  }
  // Builds the binary table in memory: a 16-byte header with the entry count at offset 8, then a
  // code and its text per entry. The ASSERT here leaves only this helper, not the calling test.
  void SetTable(std::vector<std::pair<int32_t, std::string>> entries) {
    test::ByteBuilder b;
    b.Zeros(8).I32(static_cast<int32_t>(entries.size())).Zeros(4);
    for (auto& [code, text] : entries) b.I32(code).CText(text);
    ErrorMessageTable table;
    ASSERT_EQ(ParseErrorMessages(b.bytes(), reports, &table), 0);
    reports.SetMessageTable(std::move(table));
  }

  RunState run;
  test::CallbackReportDisplay display;
  // Holds a reference to `run`, so `run` must be declared first; members are initialised in
  // declaration order.
  ErrorReports reports{run};
  std::vector<int> codes;
  std::vector<std::string> titles, messages;
};

TEST_F(ErrorReportsTest, BuiltInTextsAreCp932AndTakePrecedence) {
  SetTable({{104060, "game's own text %s"}, {123456, "from kxe %d"}});
  std::string_view t;
  ASSERT_TRUE(ErrorReports::BuiltInText(104060, &t));
  // The literal is split before "C" because C is a hex digit and would otherwise be absorbed into
  // the \x83 escape.
  EXPECT_EQ(t,
            "[%s]\x83t\x83@\x83"
            "C\x83\x8B\x82\xAA\n\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9"
            "\x82\xF1\x81\x42");
  EXPECT_EQ(reports.MessageText(104060), t);
  EXPECT_EQ(reports.MessageText(123456), "from kxe %d");
  EXPECT_EQ(reports.MessageText(999999), ErrorReports::InternalErrorText());
  EXPECT_EQ(ErrorReports::InternalErrorText(),
            Sjis("[内部エラー]"
                 "\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"));
  for (int code : {100000, 100010, 104010, 104030, 104060, 104100, 104110, 104111, 104120, 104130,
                   104140, 104150, 106010, 900040, 901040}) {
    ASSERT_TRUE(ErrorReports::BuiltInText(code, &t)) << code;
    EXPECT_FALSE(t.empty()) << code;
  }
  EXPECT_FALSE(ErrorReports::BuiltInText(104020, &t));
  ASSERT_TRUE(ErrorReports::BuiltInText(100000, &t));
  EXPECT_NE(t.find("zlib"), std::string_view::npos);
  EXPECT_NE(t.find("libpng"), std::string_view::npos);
  EXPECT_NE(t.find("Ogg Vorbis"), std::string_view::npos);
  std::string limited(t);
  LimitMessage(limited, ErrorReports::kMessageLimit);
  EXPECT_EQ(limited, t) << "the licence notices must fit the dialog";

  reports.Report(104060, true, {ReportArg::Text("a.png")});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], Sjis("[a.png]ファイルが\n存在しません。"));
}

TEST_F(ErrorReportsTest, TextWithoutArgumentsIsUsedAsItIs) {
  SetTable({{200000, "bad %s and %d and %n"}});
  // With no arguments the text skips the formatter, which would have turned %s and %d into "(?)".
  EXPECT_EQ(reports.Report(200000, false), 0);
  EXPECT_EQ(messages.at(0), "bad %s and %d and %n");
}

TEST_F(ErrorReportsTest, LocatedHeaderNeverReadsFileNameAsFormat) {
  SetTable({{200000, "value %d"}});
  struct FixedLocation final : ReportLocator {
    bool known = true;
    bool Locate(std::string_view* file, int32_t* line) override {
      if (!known) return false;
      *file = "scr%s%n%d.txt";
      *line = 120;
      return true;
    }
  } locator;
  reports.set_locator(&locator);
  // The file name contains directives of its own. If header and text were formatted together, %s
  // would take the 9 meant for "value %d".
  EXPECT_EQ(reports.ReportLocated(200000, true, {ReportArg::Int(9)}), -1);
  EXPECT_EQ(messages.at(0),
            Sjis("[対象ファイル]\nscr%s%n%d.txt\n\n[場所]\n120 行目\n\n[内容]\n\nvalue 9"));
  EXPECT_EQ(reports.last_location_file(), "scr%s%n%d.txt");
  EXPECT_EQ(reports.last_location_line(), 120);
  // An unlocated report resets the last location.
  reports.Report(200000, true, {ReportArg::Int(1)});
  EXPECT_EQ(reports.last_location_file(), "");
  // The reset line number is 1, not 0.
  EXPECT_EQ(reports.last_location_line(), 1);
  // Without a current process there is no header.
  locator.known = false;
  EXPECT_EQ(reports.ComposeMessage(200000, true, std::span<const ReportArg>()), "value %d");
}

TEST_F(ErrorReportsTest, QuitRuleAndDialogOnce) {
  EXPECT_EQ(reports.Report(100010, true), -1);
  EXPECT_TRUE(run.Quitting());
  // The quit flag follows the latest report: fatal sets it and returns -1, non-fatal clears it and
  // returns 0.
  EXPECT_EQ(reports.Report(110200, false), 0);
  EXPECT_FALSE(run.Quitting()) << "a non-fatal report clears a pending quit";
  EXPECT_EQ(reports.Report(100010, true), -1);
  EXPECT_TRUE(run.Quitting());
  EXPECT_EQ(codes, std::vector<int>{100010}) << "only the first report reaches the dialog";
  EXPECT_TRUE(reports.dialog_shown());
  // Reports kept from the dialog are still counted.
  EXPECT_EQ(reports.report_count(), 3);
  EXPECT_EQ(titles.at(0), "TALVEN Debug Info.");
}

TEST_F(ErrorReportsTest, DialogTitleCanBeSet) {
  reports.set_dialog_title("License Information");
  reports.Report(100000, false);
  EXPECT_EQ(titles.at(0), "License Information");
}

TEST_F(ErrorReportsTest, MessageLimitCountsLineEnds) {
  std::string big(3000, 'a');
  for (size_t i = 0; i < big.size(); i += 10) big[i] = '\n';
  reports.Report(100010, true);  // take the dialog
  SetTable({{200000, "%s"}});
  reports.Report(200000, true, {ReportArg::Text(big)});
  // Read from the reporter because the dialog is already used up, so the callback never receives
  // this text.
  const std::string& m = reports.last_message();
  size_t converted = m.size();
  for (char c : m) converted += c == '\n' ? 1 : 0;
  EXPECT_LE(converted, 2047u);
  // Each newline counts as two. Ten characters with one newline cost 11, so 186 blocks cost 2046;
  // the next character is a newline needing two, which would pass 2047.
  EXPECT_GE(converted, 2046u);
  // Never half a double-byte character.
  std::string sjis;
  for (int i = 0; i < 1500; ++i) sjis += "\x82\xA0";
  std::string copy = "x" + sjis;
  LimitMessage(copy, 2047);
  // The leading "x" shifts the pairs: 1 + 1023 * 2 is exactly 2047. Without it, byte 2047 would be
  // the first half of a pair, so the cut falls back to 2046.
  EXPECT_EQ(copy.size(), 2047u);
  LimitMessage(sjis, 2047);
  EXPECT_EQ(sjis.size(), 2046u);
}

TEST_F(ErrorReportsTest, MessageBoxGoesThroughTheCallback) {
  std::string caption, text;
  display.on_box = [&](std::string_view c, std::string_view t) {
    caption = c;
    text = t;
  };
  reports.MessageBox("cap", std::string(5000, 'z'));
  EXPECT_EQ(caption, "cap");
  // Plain message boxes have a shorter limit than reports, and they leave the quit flag alone.
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_FALSE(run.Quitting());
}

TEST(ErrorReportsMachine, LocatedReportNamesScriptAndLine) {
  test::GameBuilder g;
  for (int i = 0; i < 3; ++i) g.AddScript("other" + std::to_string(i) + ".txt");
  const int s3 = g.AddScript("script three.txt");
  g.Cmd(0, 9, {}, 1);
  g.Cmd(s3, 9, {}, 119);
  g.Cmd(s3, 24, {}, 120);  // default handler: 900050, located
  g.AddLabel("SYSTEM_START", s3, 0);
  g.AddMessage(900050, "unassigned");
  test::TestEngine e(g);
  ASSERT_EQ(e.Load(), 0);
  e.Pass();
  ASSERT_EQ(e.dialog_codes, std::vector<int>{900050});
  EXPECT_EQ(e.dialog_messages[0],
            Sjis("[対象ファイル]\nscript three.txt\n\n[場所]\n120 行目\n\n[内容]\n\nunassigned"));
  EXPECT_EQ(e.reports.last_location_file(), "script three.txt");
  EXPECT_EQ(e.reports.last_location_line(), 120);
  EXPECT_TRUE(e.run.Quitting());
}

}  // namespace
}  // namespace talven
