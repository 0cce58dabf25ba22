#include <gtest/gtest.h>

#include <string>

#include "platform/headless/headless_dialogs.h"

namespace talven {
namespace {

class HeadlessDialogsTest : public ::testing::Test {
 protected:
  std::string out_;
  HeadlessDialogs dialogs_{[this](std::string_view text) { out_.append(text); }};
};

TEST_F(HeadlessDialogsTest, ErrorDialogPrintsCodeLineThenUtf8Text) {
  ErrorDialogContent content;
  content.code = 104060;
  content.title = "TALVEN Debug Info.";
  // "[kxbin\kxe.kbn]ファイルが\n存在しません。" in CP932.
  content.text =
      "[kxbin\\kxe.kbn]\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\n\x91\xB6\x8D\xDD\x82\xB5\x82\xDC"
      "\x82\xB9\x82\xF1\x81\x42";
  dialogs_.ShowError(content);
  EXPECT_EQ(out_, "error 104060\n[kxbin\\kxe.kbn]ファイルが\n存在しません。\n");
}

TEST_F(HeadlessDialogsTest, ErrorDialogTurnsWindowsLineEndsBack) {
  ErrorDialogContent content;
  content.code = 100000;
  content.text = "a\r\nb\r\n";
  dialogs_.ShowError(content);
  EXPECT_EQ(out_, "error 100000\na\nb\n");
}

TEST_F(HeadlessDialogsTest, MessageBoxPrintsCaptionAndText) {
  // Caption "エラー" in CP932.
  dialogs_.MessageBox("\x83\x47\x83\x89\x81\x5B", "text");
  EXPECT_EQ(out_, "message: エラー: text\n");
}

TEST_F(HeadlessDialogsTest, YesNoTakesTheDefaultButton) {
  EXPECT_TRUE(dialogs_.AskYesNo("t", "q"));
  EXPECT_EQ(out_, "question: t: q -> yes\n");
}

// Every headless line holds printable text: control bytes (a NUL, a tab, an escape, DEL) are
// written as \xNN; line ends of a message text become spaces, those of a dialog stay lines.
TEST_F(HeadlessDialogsTest, ControlBytesAreEscapedInEveryLine) {
  const std::string raw("a\0b\x7F\tc\x1B\r\nd", 10);
  dialogs_.ShowMessageText(raw);
  EXPECT_EQ(out_, "text: a\\x00b\\x7F\\x09c\\x1B  d\n");
  out_.clear();
  dialogs_.MessageBox(std::string("c\x01", 2), raw);
  EXPECT_EQ(out_, "message: c\\x01: a\\x00b\\x7F\\x09c\\x1B\nd\n");
  out_.clear();
  ErrorDialogContent content;
  content.code = 100000;
  content.text = raw;
  dialogs_.ShowError(content);
  EXPECT_EQ(out_, "error 100000\na\\x00b\\x7F\\x09c\\x1B\nd\n");
}

}  // namespace
}  // namespace talven
