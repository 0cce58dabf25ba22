// The 15 built-in report texts of error reporting and the internal-error text. They are written
// here in UTF-8 and converted to CP932 once, on first use.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text_codec.h"
#include "vm/error_report.h"

namespace talven {

namespace {

// Code 100000: the notices of the libraries the player uses (shown by the "/info" start).
constexpr std::string_view kLicenceNotices =
    "This program uses the following libraries.\n"
    "\n"
    "Ogg Vorbis (libogg, libvorbis, libvorbisfile)\n"
    "Copyright (c) 2002-2020 Xiph.org Foundation\n"
    "Redistribution and use in source and binary forms, with or without modification, are "
    "permitted under the BSD licence: redistributions must retain the copyright notice, the list "
    "of conditions and the disclaimer; the name of the Xiph.org Foundation may not be used to "
    "endorse derived products without permission. THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT "
    "HOLDERS AND CONTRIBUTORS \"AS IS\" AND ANY EXPRESS OR IMPLIED WARRANTIES ARE DISCLAIMED.\n"
    "\n"
    "libpng\n"
    "Copyright (c) 1995-2024 The PNG Reference Library Authors.\n"
    "Copyright (c) 2000-2002, 2004, 2006-2018 Glenn Randers-Pehrson.\n"
    "Used under the PNG Reference Library License version 2. The software is supplied \"as "
    "is\", without warranty of any kind, express or implied.\n"
    "\n"
    "zlib\n"
    "(C) 1995-2024 Jean-loup Gailly and Mark Adler\n"
    "This software is provided 'as-is', without any express or implied warranty. In no event "
    "will the authors be held liable for any damages arising from the use of this software. "
    "Permission is granted to anyone to use this software for any purpose, including commercial "
    "applications, and to alter it and redistribute it freely, subject to the restrictions of "
    "the zlib licence.";

// Code and UTF-8 text of each built-in report. The directives in a text fix the arguments its
// reporter must pass, in order: 104100 takes two texts, while 104130 and 104140 each take a
// number. A changed directive needs the same change at the callers, or the argument prints as
// "(?)".
constexpr std::pair<int, std::string_view> kBuiltInUtf8[] = {
    {100000, kLicenceNotices},
    {100010, "メモリ不足です。"},
    {104010, "[%s]ファイルを\n読み込めませんでした。"},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {104060, "[%s]ファイルが\n存在しません。"},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。"},
    {104111, "フォルダの階層が深すぎます。"},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。"},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
};
// Derived from the table, so a new row also enlarges the converted array and the search.
constexpr size_t kBuiltInCount = sizeof kBuiltInUtf8 / sizeof kBuiltInUtf8[0];

// Stands outside the table because it has no code of its own; it is reached through
// InternalErrorText.
constexpr std::string_view kInternalErrorUtf8 =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";

// The converted texts. Entry i of built_in belongs to row i of kBuiltInUtf8, so the two must keep
// the same order.
struct Cp932Texts {
  std::string built_in[kBuiltInCount];
  std::string internal_error;
};

// Converts every text on the first call. The initialisation of a function-local static is
// thread-safe, so reports from several threads may race to this point and still see one finished
// set. The strings do not change afterwards, which keeps views into them valid.
const Cp932Texts& Texts() {
  static const Cp932Texts texts = [] {
    Cp932Texts t;
    for (size_t i = 0; i < kBuiltInCount; ++i) Utf8ToCp932(kBuiltInUtf8[i].second, t.built_in[i]);
    Utf8ToCp932(kInternalErrorUtf8, t.internal_error);
    return t;
  }();
  return texts;
}

}  // namespace

// Searches the codes in a linear scan and converts nothing unless a code matches. On a match,
// *text becomes a view into the shared converted strings, so the caller must not free it; without
// a match *text is left untouched.
bool ErrorReports::BuiltInText(int code, std::string_view* text) {
  for (size_t i = 0; i < kBuiltInCount; ++i) {
    if (kBuiltInUtf8[i].first == code) {
      *text = Texts().built_in[i];
      return true;
    }
  }
  return false;
}

// Returns a view into the same shared set, so the first call may trigger the conversion of all the
// texts.
std::string_view ErrorReports::InternalErrorText() {
  return Texts().internal_error;
}

}  // namespace talven
