// The text commands run by the script machine from small games in the script language: font
// slots and their operators, the queries, the message set-up, the text and value appends and the
// end of a message, the message texts as system values, and the errors of these commands.
#include "graphics/text/text_commands.h"

#include <gtest/gtest.h>

#include "graphics_text/message_host_fixture.h"
#include "support/compiled_game.h"

namespace talven::testing {
namespace {

// One image layer "msg" stands for the layer tree; "group/" names a group, "nowhere/x" has a
// missing group on its way.
class FakeLayers : public MessageTargetLayers {
 public:
  // The last path accepted; a refused path returns before the assignment and leaves it as it was.
  std::string target;
  int SetTarget(Machine& m, int command, std::string_view path) override {
    // The prefix is compared over 8 characters, the length of "nowhere/". "group/" has no branch
    // of its own: it is refused below because it is not "msg".
    if (path.substr(0, 8) == "nowhere/") return m.reports.ReportLocated(kErrGroupMissing, true);
    if (path != "msg") {
      return m.reports.ReportLocated(
          kErrNotImageLayer, true,
          {ReportArg::Text(m.commands.Name(command)), ReportArg::Text(path)});
    }
    target = path;
    return 0;
  }
};

// Compiles a script and runs it with the text commands on fake fonts, a fake host and fake layers.
// Start must come before a test looks at fonts, message or state, which are null until then. They
// are declared in the order they are built, so state is destroyed before the message, fonts and
// source it was built from.
struct Game : talven::test::CompiledGame {
  FakeFontSource source;
  std::unique_ptr<FontSystem> fonts;
  TestHost host;
  std::unique_ptr<MessageEngine> message;
  FakeLayers layers;
  std::unique_ptr<TextCommandState> state;

  Game() { source.Add("Second Face", {"Second Face", "第二書体"}, false, false); }

  // Returns the number of compile errors, or else what Load returns; the tests go on only with 0.
  // The order matters: the engine takes the fonts, the state takes both, and the commands are
  // installed before the script is loaded.
  int Start(const std::string& script) {
    if (const int errors = Compile(script); errors != 0) return errors;
    fonts = std::make_unique<FontSystem>(source, &reports);
    host.SetSurface(200, 100);
    message = std::make_unique<MessageEngine>(*fonts, host, &reports);
    state = std::make_unique<TextCommandState>(*fonts, *message, layers);
    InstallTextCommands(*machine, *state);
    return Load();
  }
  // Each pass advances the machine's and the message engine's clock by one 16 ms frame.
  void Run(int passes = 20) {
    // Both clocks get the same value, so the machine and the typing agree on the time; 20 passes
    // make 320 ms.
    CompiledGame::Run(passes, [this] {
      host.now_ms += 16;
      clock_ms = host.now_ms;
    });
  }
  std::string T(int number, int64_t element = 0) {
    return Cp932ToUtf8(CompiledGame::T(number, element));
  }
};

TEST(FontCommand, SlotsTakeValuesAndSlotZeroIsTheMessageFont) {
  Game g;
  ASSERT_EQ(g.Start(R"(label SYSTEM_START
font slot=3, face_no=2, size_x=32, size_y=30, bold, colour=0x102030, colour2=-1, blend, antialias=0
font face="フェイクゴシック", size_x=24, colour=0x808080
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  // Script face numbers start at 1 and the slot stores an index from 0, so face_no=2 becomes 1.
  const FontSlot& s3 = g.fonts->slots()[3];
  EXPECT_EQ(s3.face, 1);
  EXPECT_EQ(s3.size_x, 32);
  EXPECT_EQ(s3.size_y, 30);
  EXPECT_EQ(s3.bold, 1);
  EXPECT_EQ(s3.colour1, 0x102030u);
  EXPECT_EQ(s3.colour2, -1);
  EXPECT_EQ(s3.blend, 1);
  EXPECT_EQ(s3.anti_alias, 0);
  EXPECT_EQ(g.fonts->current_slot, 0) << "the current slot returns to 0";
  const MessageAttributes& a = g.message->attributes;
  EXPECT_EQ(a.size_x, 24) << "slot 0 writes the message font";
  EXPECT_EQ(a.colour1, 0x808080u);
  EXPECT_EQ(a.size_y, 20) << "slot 3 does not";
  EXPECT_EQ(g.fonts->slots()[0].face, 0);
}

// Operators start from the message font's value whichever slot is set, and stay in 0..bound.
TEST(FontCommand, OperatorsStartFromTheMessageFont) {
  // With the message font at size 20, 20 + 250 = 270 is cut to 256, 20 - 50 is raised to 0 and 20
  // * 3 gives 60. The colour in slot 3 was 5, but the sum starts from slot 0: 0x100 + 0x10 =
  // 0x110.
  Game g;
  ASSERT_EQ(g.Start(R"(label SYSTEM_START
font colour=0x000100
font slot=3, colour=0x000005
font slot=3, colour += 0x000010
font slot=4, size_x += 250
font slot=5, size_y -= 50
font slot=6, size_x *= 3
font slot=7, size_x /= 0
font slot=2, bold += 1
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  EXPECT_EQ(g.fonts->slots()[3].colour1, 0x000110u) << "0x100 from slot 0, not 5 from slot 3";
  EXPECT_EQ(g.fonts->slots()[4].size_x, 256) << "capped at the bound";
  EXPECT_EQ(g.fonts->slots()[5].size_y, 0) << "floored at 0";
  EXPECT_EQ(g.fonts->slots()[6].size_x, 60);
  EXPECT_EQ(g.fonts->slots()[7].size_x, 20) << "a zero divisor leaves the value";
  EXPECT_EQ(g.fonts->slots()[2].bold, 1);
}

TEST(FontCommand, FaceNumbersOutsideTheListAreFatal) {
  struct Case {
    const char* line;
    int code;
  };
  // The fake source lists two faces here, so 0 is below the range and 3 and 5 are above it.
  const Case cases[] = {{"font face_no=0", kErrFaceBelowOne},
                        {"font face_no=3", kErrFaceAboveCount},
                        {"font_query face_no=5, face_name, out=n", kErrFaceAboveCount}};
  for (const Case& c : cases) {
    Game g;
    ASSERT_EQ(g.Start(std::string("global int n = 0\nlabel SYSTEM_START\nfont slot=1, size_x=9\n") +
                      c.line + "\nquit\n"),
              0)
        << g.diagnostics;
    g.Run();
    EXPECT_EQ(g.dialog_codes, std::vector<int>{c.code}) << c.line;
    EXPECT_EQ(g.fonts->current_slot, 0);
  }
}

TEST(FontQuery, AnswersInTheirOrder) {
  Game g;
  ASSERT_EQ(g.Start(R"(global int n[8] = -1
global text name = ""
global text kind = ""
label SYSTEM_START
font size_x=30, colour2=0x123456
font_query size_x, colour, out=n[0]
font_query colour2, out=n[1]
font_query face_count, out=n[2]
font_query char_width, text="A", out=n[3]
font_query char_width, text="漢", out=n[4]
font_query face_no=2, face_script, out=n[5]
font_query face_no=1, face_name, out=name
font_query out=n[6]
quit
)"),
            0)
      << g.diagnostics;
  g.Run();
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
  // The order on the script line does not count: size_x is asked first, but n[0] gets the colour.
  // Globals are numbered from 1000 as declared, so n is 1000 and name is 1001.
  EXPECT_EQ(g.I(1000, 0), 0xFFFFFF) << "colour comes before size X";
  EXPECT_EQ(g.I(1000, 1), 0x123456);
  EXPECT_EQ(g.I(1000, 2), 2);
  EXPECT_EQ(g.I(1000, 3), 15) << "fixed pitch: half the size for one byte";
  EXPECT_EQ(g.I(1000, 4), 30);
  EXPECT_EQ(g.I(1000, 5), 1);
  EXPECT_EQ(g.T(1001), "Fake Gothic");
  // A query that asks for nothing still writes 0 over the initial -1.
  EXPECT_EQ(g.I(1000, 6), 0);
  EXPECT_EQ(g.I(1000, 7), -1) << "untouched";
}

TEST(MessageCommands, SetUpTypeQueryAndEnd) {
  Game g;
  ASSERT_EQ(g.Start(R"(global int q[8] = -1
global text collected = ""
label SYSTEM_START
message layer="msg", speed=0, advance1=0, skip1=65
text_query pen_x, out=q[0]
> あいう{12}
text_query pen_x, out=q[1]
text_query waiting, out=q[2]
message mode=0
text text="集める"
print value="だけ"
collected = $message_text
text_end
text_query mode, out=q[3]
quit
)"),
            0)
      << g.diagnostics;
  g.Run(3);
  EXPECT_EQ(g.layers.target, "msg");
  EXPECT_EQ(g.message->advance_keys[0], MessageEngine::kNeverPressed) << "0 stores 1023";
  EXPECT_EQ(g.message->skip_keys[0], 65);
  EXPECT_EQ(g.I(1000, 0), 0);
  EXPECT_EQ(g.I(1000, 1), -1) << "the script waits at the first message";
  EXPECT_EQ(g.host.announced, std::vector<std::string>{"あいう12"});
  g.host.keys[65] = 3;  // the skip key held passes the wait
  // Run does not clear the key table, so the key counts as held in all three passes.
  g.Run(3);
  EXPECT_EQ(g.I(1000, 1), 0) << "newline and page clear at the end put the pen back";
  EXPECT_EQ(g.I(1000, 2), 0);
  // The script copies this before text_end, because in mode 0 the text is gone once a frame
  // reaches the end entry.
  EXPECT_EQ(g.T(1001), "集めるだけ");
  EXPECT_EQ(g.I(1000, 3), 0);
  EXPECT_TRUE(g.run.Quitting());
  EXPECT_TRUE(g.dialog_codes.empty()) << g.reports.last_message();
}

TEST(MessageCommands, ControlParametersAppendEntriesAndTheWaitYields) {
  // Pass 1 appends R, P, r and p, stores them in kinds, then appends C and yields in the middle of
  // the command. Pass 2 goes on with the next line: had clear been done, the second part would be
  // empty instead of RPrpC.
  Game g;
  ASSERT_EQ(g.Start(R"(global text kinds = ""
label SYSTEM_START
message newline, page, newline2, page2
kinds = $message_codes
message wait, clear
kinds = kinds + "/" + $message_codes
quit
)"),
            0)
      << g.diagnostics;
  g.Run(1);
  EXPECT_EQ(g.T(1000), "RPrp") << "the wait entry yields the pass at once";
  g.Run(1);
  EXPECT_EQ(g.T(1000), "RPrp/RPrpC") << "...and the rest of the command is not done";
  EXPECT_EQ(g.message->entry_count(), 5u);
}

TEST(MessageCommands, ErrorsOfTheSetUpAndTheAppends) {
  struct Case {
    const char* script;
    // The one report expected, or 0 for a script that must run without any.
    int code;
  };
  const std::string long_text(4000, 'x');
  const std::string fill =
      "> " + long_text + "\n> " + long_text + "\n> " + std::string(200, 'y') + "\n";
  const Case cases[] = {
      {"message layer=\"nowhere/msg\"\n", kErrGroupMissing},
      {"message layer=\"group/\"\n", kErrNotImageLayer},
      {"message mode=2\n> 1\n", 0},
  };
  for (const Case& c : cases) {
    Game g;
    ASSERT_EQ(g.Start(std::string("label SYSTEM_START\n") + c.script + "quit\n"), 0)
        << g.diagnostics;
    g.Run();
    if (c.code == 0) {
      EXPECT_TRUE(g.dialog_codes.empty()) << c.script;
    } else {
      EXPECT_EQ(g.dialog_codes, std::vector<int>{c.code}) << c.script;
    }
  }
  Game g;
  // Mode 2 keeps the text of earlier messages, so the three lines add up: 4000 + 4000 fits in the
  // 8190 bytes, and the last 200 would make at least 8200.
  ASSERT_EQ(g.Start("label SYSTEM_START\nmessage mode=2\n" + fill + "quit\n"), 0) << g.diagnostics;
  g.Run();
  EXPECT_EQ(g.dialog_codes, std::vector<int>{kErrMessageFull})
      << "8000 bytes, two line returns, 200 more";
}

}  // namespace
}  // namespace talven::testing
