// The parameter table handlers name their parameters through.
#include <gtest/gtest.h>

#include <string_view>

#include "vm/command_catalogue.h"

namespace talven {
namespace {

// The indexes are the parameter numbers compiled games carry in their argument records, so a
// catalogue edit that moves one breaks every game compiled before it.
struct NameCase {
  int command;
  std::string_view name;
  int index;
};

TEST(ParamTable, NamesFindTheIndexesCompiledGamesUse) {
  const NameCase cases[] = {
      {Cmd::kLayer, "path", 0},          {Cmd::kLayer, "reserved9", 8},
      {Cmd::kLayer, "reserved14", 13},   {Cmd::kLayer, "sprite1", 14},
      {Cmd::kLayer, "user_value", 38},   {Cmd::kLayerEffect, "scale_nearest", 19},
      {Cmd::kLayerEffect, "font", 51},   {Cmd::kLayerEffect, "gpu_upload", 57},
      {Cmd::kErrorCheck, "check1", 2},   {Cmd::kErrorCheck, "check98", 99},
      {Cmd::kSubcall, "int10", 10},      {Cmd::kSubcall, "dec1", 11},
      {Cmd::kSubcall, "text10", 30},     {Cmd::kSubreturn, "int1", 0},
      {Cmd::kMessage, "skip4", 9},       {Cmd::kMessage, "wait_at_end", 19},
      {Cmd::kProcessStart, "label", 34}, {Cmd::kSound, "freq", 12},
      {Cmd::kSoundQuery, "out", 22},     {Cmd::kVarInfo, "size8", 12},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(FindParamIndex(c.command, c.name), c.index) << c.command << " " << c.name;
  }
  static_assert(ParamIndex(Cmd::kSound, "file") == 2);
}

TEST(ParamTable, NamesOutsideTheListFindNothing) {
  // Numbers outside a run, a run's bare prefix, padded or trailing digits, near misses.
  const std::string_view misses[] = {"check0",  "check99", "check",    "check01",   "check1x",
                                     "check1 ", "Check1",  "reserved", "reserved8", ""};
  for (const std::string_view name : misses) {
    EXPECT_EQ(FindParamIndex(Cmd::kErrorCheck, name), -1) << "'" << name << "'";
  }
  EXPECT_EQ(FindParamIndex(Cmd::kLayer, "reserved8"), -1);
  EXPECT_EQ(FindParamIndex(Cmd::kLayer, "reserved15"), -1);
  EXPECT_EQ(FindParamIndex(Cmd::kSound, "fil"), -1);
  EXPECT_EQ(FindParamIndex(Cmd::kSound, "files"), -1);
  EXPECT_EQ(FindParamIndex(Cmd::kSound, "out"), -1) << "sound_query's parameter, not sound's";
  EXPECT_EQ(FindParamIndex(Cmd::kFlashStop, "file"), -1) << "a command without parameters";
  EXPECT_EQ(FindParamIndex(-1, "file"), -1);
  EXPECT_EQ(FindParamIndex(100, "file"), -1);
}

TEST(ParamTable, CountsCoverEveryCommand) {
  EXPECT_EQ(ParamCount(Cmd::kErrorCheck), 100);
  EXPECT_EQ(ParamCount(Cmd::kLayer), 39);
  EXPECT_EQ(ParamCount(Cmd::kLayerEffect), 58);
  EXPECT_EQ(ParamCount(Cmd::kNop9), 0);
  EXPECT_EQ(ParamCount(-1), 0);
  EXPECT_EQ(ParamCount(100), 0);
  // Each command's parameters follow the previous command's: the last one of a command and the
  // first one of the next are different rows.
  const CatalogueParam& last_of_layer = CatalogueParamOf(Cmd::kLayer, ParamCount(Cmd::kLayer) - 1);
  const CatalogueParam& first_of_effect = CatalogueParamOf(Cmd::kLayerEffect, 0);
  EXPECT_EQ(std::string_view(last_of_layer.name), "user_value");
  EXPECT_EQ(std::string_view(first_of_effect.name), "src");
  const CatalogueParam& run_member = CatalogueParamOf(Cmd::kErrorCheck, 99);
  EXPECT_EQ(std::string_view(run_member.name), "check");
  EXPECT_EQ(run_member.number, 98);
  EXPECT_EQ(CatalogueParamOf(Cmd::kLayer, 0).number, -1);
}

}  // namespace
}  // namespace talven
