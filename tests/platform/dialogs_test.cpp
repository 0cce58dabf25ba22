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

}  // namespace
}  // namespace talven
