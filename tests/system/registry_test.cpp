// Registry values: the two .reg formats and registry_read through scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "support/compiled_game.h"
#include "system/os_commands.h"
#include "system/registry_file.h"

namespace talven::test {
namespace {

// Checks how registry values are parsed from .reg data and how a running script reads them. The
// first two tests pass byte buffers straight to RegistryFiles::AddFile and look the values up with
// Find. The last one writes a registry.reg into both the game and the user folder, then compiles
// and runs a script that copies values into globals. Those globals are checked by number, counted
// from 1000 in order of declaration, so adding or moving a declaration in the script shifts the
// checks after it.
std::vector<uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// UTF-16LE with the byte-order mark, from ASCII and the few non-ASCII characters below.
std::vector<uint8_t> Utf16(std::u16string_view text) {
  std::vector<uint8_t> out{0xFF, 0xFE};
  for (char16_t c : text) {
    // The low byte goes first: U+540D becomes 0D 54.
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

TEST(RegistryFileTest, ReadsRegedit4Values) {
  RegistryFiles files;
  // C++ removes one level of backslashes and the .reg parser another, so Path is stored as
  // C:\Games\"x". In Name, the trail byte 5C stands right before the closing quote; a parser going
  // byte by byte would take the two as an escaped quote and miss the end of the string. Home
  // continues over a line break, and its final 00 is not part of the text.
  ASSERT_TRUE(files.AddFile(
      Bytes("REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Maker\\Game]\r\n"
            "@=\"default\"\r\n"
            "\"Path\"=\"C:\\\\Games\\\\\\\"x\\\"\"\r\n"
            "\"Count\"=dword:0000001f\r\n"
            "; a comment\r\n"
            "\"Home\"=hex(2):25,48,4f,4d,\\\r\n"
            "  45,25,00\r\n"
            "\"Bin\"=hex:01,02\r\n"
            "\"Name\"=\"\x95\x5C\"\r\n"  // a double-byte character with trail byte "\"
            "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
            "\"x\"=\"y\"\r\n")));
  const std::string key = "HKEY_CURRENT_USER\\Software\\Maker\\Game";
  struct Case {
    std::string name;
    RegistryValue::Kind kind;
    std::string text;
    uint32_t number;
  };
  // Names differ in case from the file on purpose, as lookup ignores case. The dword is
  // hexadecimal: 1f is 31.
  const Case cases[] = {
      {"", RegistryValue::Kind::kString, "default", 0},
      {"path", RegistryValue::Kind::kString, "C:\\Games\\\"x\"", 0},
      {"COUNT", RegistryValue::Kind::kDword, "", 31},
      {"Home", RegistryValue::Kind::kExpandString, "%HOME%", 0},
      {"Name", RegistryValue::Kind::kString, "\x95\x5C", 0},
  };
  for (const Case& c : cases) {
    const RegistryValue* v = files.Find(key, c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->kind, c.kind) << c.name;
    EXPECT_EQ(v->text, c.text) << c.name;
    EXPECT_EQ(v->number, c.number) << c.name;
  }
  EXPECT_EQ(files.Find(key, "Bin"), nullptr) << "binary values are not read";
  // The key also matches in lower case and with a trailing backslash.
  EXPECT_NE(files.Find("hkey_current_user\\software\\maker\\game\\", "count"), nullptr);
  // A section opened with a minus sign stores none of the values listed under it.
  EXPECT_EQ(files.Find("HKEY_CURRENT_USER\\Software\\Gone", "x"), nullptr);
  EXPECT_FALSE(files.AddFile(Bytes("not a registry file\r\n")));
}

TEST(RegistryFileTest, ReadsVersion5InUtf16AndConvertsToShiftJis) {
  RegistryFiles files;
  // In this format hex(2) holds UTF-16LE, two bytes per character, so 25,00,41,00,25,00 gives %A%
  // and the last pair is the terminator. REGEDIT4 uses single bytes.
  ASSERT_TRUE(
      files.AddFile(Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[HKEY_LOCAL_MACHINE\\Software\\ゲーム]\r\n"
                          u"\"名前\"=\"太郎\"\r\n"
                          u"\"Dir\"=hex(2):25,00,41,00,25,00,00,00\r\n")));
  // Find takes keys and names as Shift-JIS bytes, whatever the encoding of the file.
  const std::string key = "HKEY_LOCAL_MACHINE\\Software\\\x83\x51\x81\x5B\x83\x80";  // ゲーム
  const RegistryValue* name = files.Find(key, "\x96\xBC\x91\x4F");                   // 名前
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, "\x91\xBE\x98\x59");  // 太郎
  const RegistryValue* dir = files.Find(key, "dir");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->kind, RegistryValue::Kind::kExpandString);
  EXPECT_EQ(dir->text, "%A%");
}

struct RegistryGame : CompiledGame {
  OsCommandState os;
  TempDir user;
  int Start(const std::string& source) {
    // A compile error returns early, with no commands installed and nothing loaded.
    if (const int errors = Compile(source); errors != 0) return errors;
    os.game_dir = folder.path();
    os.user_data_dir = user.path();
    InstallOsCommands(*machine, os);
    return Load();
  }
};

void WriteFile(const std::filesystem::path& path, std::string_view text) {
  // Binary mode keeps line ends as given, and the temporary stream closes the file before the
  // function returns.
  std::ofstream(path, std::ios::binary).write(text.data(), text.size());
}

TEST(RegistryReadCommandTest, UserFileWinsMissingValuesClearAndUnknownRootsDoNothing) {
  RegistryGame g;
  WriteFile(g.folder.path() / "registry.reg",
            "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\G]\n\"a\"=\"game\"\n\"b\"=\"game b\"\n"
            "\"n\"=dword:00000007\n\"long\"=\"" +
                std::string(1024, 'x') + "\"\n");
  // Only "a" is overridden here, so reading "b" shows that the fallback to the game file works per
  // value, not per file or key.
  WriteFile(g.user.path() / "registry.reg",
            "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\G]\n\"a\"=\"user\"\n");
  // The start values "-" and -1 tell a variable left alone from one that was cleared to "" or 0.
  ASSERT_EQ(g.Start(R"(global text a = "-"
global text b = "-"
global text missing = "-"
global int n = -1
global int missing_n = -1
global text lower = "-"
global text digits = "-"
global int kept = -1
global text long = "-"
label SYSTEM_START
registry_read key="HKEY_CURRENT_USER/Software/G", name="a", out=a
registry_read key="HKEY_CURRENT_USER\\Software\\G", name="b", out=b
registry_read key="HKEY_CURRENT_USER\\Software\\G", name="nothing", out=missing
registry_read key="HKEY_CURRENT_USER\\Software\\G", name="n", out=n
registry_read key="HKEY_CURRENT_USER\\Software\\None", name="n", out=missing_n
registry_read key="hkey_current_user\\Software\\G", name="a", out=lower
registry_read key="HKEY_CURRENT_USER\\Software\\G", name="n", out=digits
registry_read key="HKEY_CURRENT_USER\\Software\\G", name="a", out=kept
registry_read key="HKEY_CURRENT_USER\\Software\\G", name="long", out=long
quit
)"),
            0)
      << g.diagnostics;
  g.Run(20);
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.T(1000), "user");
  EXPECT_EQ(g.T(1001), "game b");
  EXPECT_EQ(g.T(1002), "") << "a missing value reads as empty";
  EXPECT_EQ(g.I(1003), 7);
  EXPECT_EQ(g.I(1004), 0) << "a missing key reads as 0";
  EXPECT_EQ(g.T(1005), "-") << "a root name in lower case is not known: nothing happens";
  EXPECT_EQ(g.T(1006), "7");
  EXPECT_EQ(g.I(1007), -1) << "a string leaves a numeric variable as it is";
  EXPECT_EQ(g.T(1008), "") << "1024 bytes and the zero do not fit the 1024-byte buffer";
}

}  // namespace
}  // namespace talven::test
