/*
 * Turns a sound error code into CP932 text for a message box. The code's magnitude picks a UTF-8
 * template from the table, snprintf puts the number in, and the result is converted last.
 */
#include "sound/private/sound_messages.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text_codec.h"

namespace talven {

namespace {

struct MessageRow {
  // Unlisted slots are zero and the lookup skips 0, so a row may name fewer than six codes.
  int codes[6];
  const char* text;  // UTF-8; "%d" takes the code
};

// Codes without a row of their own get the last text.
const MessageRow kMessages[] = {
    {{1, 310, 330, 410, 430, 1010}, "エラー番号：%d\n\nサウンドバッファがありませんでした。"},
    {{110, 120, 440}, "エラー番号：%d\n\nサウンド再生エラーです。"},
    {{320, 340, 420}, "エラー番号：%d\n\nサウンド再生位置取得エラーです。"},
    {{1020}, "エラー番号：%d\n\nファイルが開けませんでした。"},
    {{1030}, "エラー番号：%d\n\noggファイルとして正しく認識できませんでした。"},
    {{1040}, "エラー番号：%d\n\nシークできないoggファイルでした。"},
    {{1045}, "複数曲連結OGGには対応していません。"},
    {{1050}, "エラー番号：%d\n\noggファイルの詳細を取得できませんでした。"},
    {{1060, 1080}, "エラー番号：%d\n\nDirectSoundバッファエラーです。"},
    {{1070, 1090}, "エラー番号：%d\n\nDirectSoundバッファが確保できませんでした。"},
    {{1120}, "エラー番号：%d\n\nDirectSoundバッファ作成エラーです。"},
    {{2010, 3010}, "エラー番号：%d\n\noggファイルを正しく開けませんでした。"},
    {{2020, 3020}, "エラー番号：%d\n\noggファイルをシークできませんでした。"},
    {{3030}, "エラー番号：%d\n\nサウンドバッファに書き込みできませんでした。"},
    {{3040}, "エラー番号：%d\n\nサウンドバッファをロックできませんでした。"},
    {{3050}, "エラー番号：%d\n\nサウンドバッファをアンロックできませんでした。"},
    {{90001, 90002}, "エラー番号：%d\n\noggデコードエラーです。"},
};

const char* const kInternalError =
    "エラー番号：%d\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\n"
    "このエラーが発生した場合、宜しければエラー番号と一緒に\n"
    "システム制作者までご報告いただけますと非常に助かります。";

}  // namespace

std::string SoundErrorText(int code) {
  // The sign is dropped, so -1020 and 1020 give the same text.
  const int number = std::abs(code);
  const char* text = kInternalError;
  for (const MessageRow& row : kMessages) {
    for (int c : row.codes) {
      // Code 0 and codes without a row, such as 10500, keep kInternalError.
      if (c != 0 && c == number) text = row.text;
    }
  }
  char formatted[512];
  // The text for 1045 has no %d; snprintf ignores the surplus argument.
  std::snprintf(formatted, sizeof formatted, text, number);
  std::string out;
  Utf8ToCp932(formatted, out);
  return out;
}

}  // namespace talven
