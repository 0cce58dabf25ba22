// The language reference and kxc's command table come from the command catalogue.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kxc/command_table.h"
#include "kxc/kxc.h"
#include "vm/command_catalogue.h"

namespace {

TEST(KxcReference, CommittedLanguageReferenceIsTheGeneratedOne) {
  std::ifstream in(std::string(TALVEN_SOURCE_DIR) + "/docs/script-language.md");
  ASSERT_TRUE(in) << "docs/script-language.md not found";
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  const size_t at = doc.find("## Reference: commands");
  ASSERT_NE(at, std::string::npos);
  // On a difference, regenerate: keep the page up to "## Reference: commands" and append the
  // output of `kxc --reference`.
  EXPECT_TRUE(doc.substr(at) == kxc::ReferenceText())
      << "docs/script-language.md is out of date: replace its end with `kxc --reference`";
}

TEST(KxcReference, CommandTableFollowsTheCatalogue) {
  const auto& table = kxc::CommandTable();
  ASSERT_EQ(table.size(), std::size(talven::kCommandCatalogue));
  const std::string reference = kxc::ReferenceText();
  for (const auto& entry : talven::kCommandCatalogue) {
    const kxc::CommandDef& def = table[static_cast<size_t>(entry.number)];
    EXPECT_EQ(def.number, entry.number);
    EXPECT_EQ(def.name, entry.script_name);
    EXPECT_EQ(kxc::FindCommand(entry.script_name), &def);
    EXPECT_EQ(def.structural, entry.form == talven::CommandForm::kStatement) << def.name;
    const bool runs = entry.player == talven::PlayerSupport::kRuns;
    const std::string row = "| " + std::to_string(entry.number) + " | `" + def.name + "` | " +
                            (runs ? "runs" : "not yet") + " | ";
    EXPECT_NE(reference.find(row), std::string::npos) << row;
  }
  // Runs of numbered parameters expand in order, after the parameters listed before them.
  const kxc::CommandDef& error_check = table[talven::Cmd::kErrorCheck];
  ASSERT_EQ(error_check.params.size(), 100u);
  EXPECT_EQ(error_check.params[2].name, "check1");
  EXPECT_EQ(error_check.params[99].name, "check98");
  const kxc::CommandDef& subcall = table[talven::Cmd::kSubcall];
  EXPECT_EQ(kxc::FindParam(subcall, "dec1"), 11);
  EXPECT_EQ(subcall.params[11].kind, kxc::kRaw);
  EXPECT_EQ(kxc::FindParam(subcall, "text10"), 30);
}

// The player finds every parameter by the name kxc writes for it, at the index kxc gives it.
TEST(KxcReference, PlayerFindsEveryParameterByKxcsName) {
  for (const kxc::CommandDef& def : kxc::CommandTable()) {
    ASSERT_EQ(static_cast<int>(def.params.size()), talven::ParamCount(def.number)) << def.name;
    for (size_t i = 0; i < def.params.size(); ++i) {
      const kxc::ParamDef& p = def.params[i];
      EXPECT_EQ(talven::FindParamIndex(def.number, p.name), static_cast<int>(i))
          << def.name << " " << p.name;
    }
  }
}

}  // namespace
