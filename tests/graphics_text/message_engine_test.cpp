// Typing a message: timing, waits and keys, the closing entries by mode, the buffer's limits and
// the two texts scripts read and write.
#include <gtest/gtest.h>

#include "graphics_text/message_host_fixture.h"

namespace talven::testing {
namespace {

// Key numbers for TestHost::keys. No test here sets advance_keys or skip_keys, so 1 and 13 must be
// among the engine's default advance keys and 17 among its skip keys.
constexpr int kLeftButton = 1, kEnter = 13, kCtrl = 17;

struct Typing : public ::testing::Test {
  MessageRig rig;
  MessageEngine& msg = rig.engine;
  TestHost& host = rig.host;
  void SetUp() override { host.SetSurface(400, 200); }
  // One frame of a context waiting for its message, with `key` pressed (counter 1) or held.
  void Frame(uint32_t advance_ms, int key = 0, int64_t counter = 1) {
    host.now_ms += advance_ms;
    // A key lasts for one Frame call unless the next call names it again; an absent key reads as
    // -5.
    host.keys.clear();
    if (key != 0) host.keys[key] = counter;
    msg.FrameUpdate(rig.context_waiting);
  }
  // Counts CP932 bytes: 2 for a kana or kanji, 1 for an ASCII letter.
  size_t Typed() const { return msg.byte_position(); }
};

// Each due time runs on from the previous due time, not from the frame that typed the character.
// The clock starts at 1000, so the kana fall due at 1000, 1100, 1200, 1300 and 1400 and the "a" at
// 1450; the late frame at 1430 types up to お.
TEST_F(Typing, FirstCharacterAtOnceThenASteadyCadenceThatCatchesUp) {
  msg.speed_ms = 100;
  ASSERT_EQ(msg.AppendText(Sjis("あいうえおab")), 0);
  msg.End(rig.context_waiting);
  EXPECT_EQ(rig.context_waiting, 1);
  Frame(0);
  EXPECT_EQ(Typed(), 2u) << "the first character does not wait";
  Frame(99);
  EXPECT_EQ(Typed(), 2u);
  Frame(1);
  EXPECT_EQ(Typed(), 4u);
  Frame(330);  // a late frame: three more are due (at 200, 300, 400)
  EXPECT_EQ(Typed(), 10u);
  Frame(19);  // "a" (50 ms) is due 50 ms after お's due time, not after this late frame
  EXPECT_EQ(Typed(), 10u);
  Frame(1);
  EXPECT_EQ(Typed(), 11u);
  EXPECT_EQ(msg.entry(5).delay_ms, 50) << "one-byte characters wait half";
}

TEST_F(Typing, SpeedZeroTypesUpToTheWaitInOneFrameAndWaitsWithoutKeys) {
  msg.speed_ms = 0;
  msg.AppendText(Sjis("こんにちは"));
  msg.End(rig.context_waiting);
  Frame(16);
  EXPECT_EQ(Typed(), 10u);
  EXPECT_EQ(msg.waiting, 1);
  EXPECT_EQ(host.announced, std::vector<std::string>{"こんにちは"});
  // The skip key is in the table with a negative counter, which must not run through the wait.
  for (int i = 0; i < 100; ++i) Frame(16, kCtrl, -3);  // a released key is no key
  EXPECT_EQ(rig.context_waiting, 1) << "without a click the message waits";
  EXPECT_EQ(host.announced.size(), 1u) << "announced once";
}

TEST_F(Typing, AdvanceKeyShowsTheRestThenContinuesAtTheWait) {
  msg.speed_ms = 1000;
  msg.AppendText(Sjis("一二三四"));
  msg.End(rig.context_waiting);
  Frame(0);
  EXPECT_EQ(Typed(), 2u);
  Frame(10, kLeftButton);  // pressed while typing: the rest comes at once next frame
  EXPECT_EQ(msg.waiting, 0);
  Frame(10);
  EXPECT_EQ(Typed(), 8u);
  EXPECT_EQ(msg.waiting, 1);
  Frame(10, kLeftButton, 2);  // held, not pressed: no advance
  EXPECT_EQ(msg.waiting, 1);
  Frame(10, kEnter);
  EXPECT_EQ(msg.waiting, 0);
  Frame(10);
  EXPECT_EQ(rig.context_waiting, 0) << "newline, page clear and end follow the wait";
  EXPECT_EQ(msg.entry_count(), 0u) << "the buffer is emptied";
  EXPECT_EQ(msg.pen_x, 0);
  EXPECT_EQ(msg.pen_y, 0);
  EXPECT_EQ(host.Pixel(2, 2), 0u) << "the page was cleared";
}

// The kinds are 22C22CRPE. While the key is held each frame goes on to the next wait despite the
// 500 ms delay: byte 4, byte 8, then past the last wait to the end.
TEST_F(Typing, HeldSkipKeyRunsThroughWaits) {
  msg.speed_ms = 500;
  msg.AppendText(Sjis("あい"));
  msg.AppendControl('C', true);
  msg.AppendText(Sjis("うえ"));
  msg.End(rig.context_waiting);
  Frame(0, kCtrl, 5);
  EXPECT_EQ(Typed(), 4u);
  Frame(16, kCtrl, 6);
  EXPECT_EQ(Typed(), 8u);
  Frame(16, kCtrl, 7);
  EXPECT_EQ(rig.context_waiting, 0);
  EXPECT_EQ(host.announced, (std::vector<std::string>{"あい", "うえ"}));
}

TEST_F(Typing, WithoutATargetCharactersPassUndrawnButWaitsStillWait) {
  // With width 0 TestHost hands out an empty view; the text position must still move on, or the
  // message would never reach its wait.
  host.SetSurface(0, 0);
  msg.AppendText(Sjis("あい"));
  msg.End(rig.context_waiting);
  Frame(16);
  EXPECT_EQ(Typed(), 4u);
  EXPECT_EQ(msg.waiting, 1);
  EXPECT_EQ(host.changed, 0);
  Frame(16, kLeftButton);
  Frame(16);
  EXPECT_EQ(rig.context_waiting, 0);
}

// Kinds 1 and 2 are one-byte and two-byte characters. C, R and P follow for the wait, newline and
// clear switches, and E closes each message; mode 0 ignores the switches and gets E alone.
TEST_F(Typing, ClosingEntriesFollowTheModeAndTheEndSwitches) {
  struct Case {
    int64_t mode;
    uint8_t wait, newline, clear;
    const char* kinds;
  };
  const Case cases[] = {{1, 1, 1, 1, "12CRPE"},
                        {1, 0, 1, 0, "12RE"},
                        {1, 0, 0, 0, "12E"},
                        {2, 1, 1, 1, "12CRPE"},
                        {0, 1, 1, 1, "12E"}};
  for (const Case& c : cases) {
    MessageRig r;
    r.engine.mode = c.mode;
    r.engine.wait_at_end = c.wait, r.engine.newline_at_end = c.newline,
    r.engine.clear_at_end = c.clear;
    r.engine.AppendText(Sjis("aあ"));
    r.engine.End(r.context_waiting);
    EXPECT_EQ(r.engine.kinds(), c.kinds) << "mode " << c.mode;
  }
}

TEST_F(Typing, CollectedTextStaysReadableUntilTheNextFrameInModeZero) {
  msg.mode = 0;
  msg.AppendText(Sjis("集める"));
  msg.End(rig.context_waiting);
  EXPECT_EQ(Cp932ToUtf8(msg.TextVariable()), "集める");
  // This frame reaches the end entry and empties the buffer, so a script must read the text before
  // it.
  Frame(16);
  EXPECT_EQ(rig.context_waiting, 0);
  EXPECT_EQ(msg.TextVariable(), "");
  EXPECT_EQ(host.changed, 0) << "nothing is drawn";
}

TEST_F(Typing, OtherModesCollectAcrossMessagesUntilCleared) {
  msg.mode = 2;
  msg.AppendText("one");
  msg.End(rig.context_waiting);
  Frame(16);
  EXPECT_EQ(rig.context_waiting, 0);
  msg.AppendText("two");
  EXPECT_EQ(msg.TextVariable(), "onetwo");
  // The first message's closing entries stay in the kinds but add no bytes to the text, so the two
  // texts join.
  EXPECT_EQ(msg.kinds(), "111CRPE111");
  msg.Clear();
  EXPECT_EQ(msg.TextVariable(), "");
}

TEST_F(Typing, UnknownEntryKindStopsTypingWithAReport) {
  msg.AppendText("ab");
  msg.End(rig.context_waiting);
  // Entry 0 stays a one-byte character and entry 1 becomes X, so typing stops on entry 1.
  msg.WriteKindVariable("1X");
  Frame(16);
  EXPECT_EQ(rig.reporter.codes, std::vector<int>{kErrUnknownEntry});
  EXPECT_EQ(msg.entry_position(), 1u);
}

TEST_F(Typing, KindsRewrittenPastTheTextNeverReadBeyondIt) {
  // Four one-byte characters whose kinds a script turns into two-byte ones: the first two
  // entries take the four bytes, the other two find no text left and draw nothing.
  msg.AppendText("abcd");
  msg.WriteKindVariable("2222");
  msg.TypeOut();
  EXPECT_EQ(msg.entry_position(), 4u);
  EXPECT_EQ(msg.byte_position(), 4u);
  EXPECT_TRUE(rig.reporter.codes.empty());
}

// Text may fill the buffer to 8190 bytes, a printed value only to 8189, and a value alone may have
// at most 1024 bytes. The first 1025-byte value breaks both limits (7165 + 1025 = 8190) but
// reports kErrMessageFull, so the total is checked before the value's own length.
TEST(MessageBuffer, TextAndValueLimits) {
  MessageRig rig;
  MessageEngine& msg = rig.engine;
  const std::string block(4000, 'x');
  ASSERT_EQ(msg.AppendText(block), 0);
  ASSERT_EQ(msg.AppendText(block), 0);
  EXPECT_EQ(msg.AppendText(std::string(190, 'y')), 0) << "8190 bytes still fit";
  EXPECT_EQ(msg.AppendText("z"), -1) << "8191 bytes do not";
  EXPECT_EQ(msg.text().size(), 8190u);
  msg.Clear();
  ASSERT_EQ(msg.AppendText(std::string(7165, 'x')), 0);
  EXPECT_EQ(msg.AppendValue(std::string(1025, '1')), -1);  // 8190 > 8189
  EXPECT_EQ(msg.AppendValue(std::string(1024, '1')), 0);   // 8189
  msg.Clear();
  EXPECT_EQ(msg.AppendValue(std::string(1025, '1')), -1);
  EXPECT_EQ(rig.reporter.codes,
            (std::vector<int>{kErrMessageFull, kErrMessageFull, kErrValueTooLong}));
  EXPECT_EQ(msg.text().size(), 0u) << "a refused value appends nothing";
}

TEST(MessageBuffer, PrintedValuesTurnOddOneByteCharactersIntoSpaces) {
  MessageRig rig;
  MessageEngine& msg = rig.engine;
  msg.speed_ms = 40;
  const std::string halfwidth_ka = "\xB6";  // a half-width katakana byte
  msg.AppendValue("A" + halfwidth_ka + "\t" + Sjis("漢"));
  EXPECT_EQ(msg.text(), "A  " + Sjis("漢"));
  EXPECT_EQ(msg.kinds(), "1112");
  EXPECT_EQ(msg.entry(3).delay_ms, 40);
  EXPECT_EQ(msg.entry(2).delay_ms, 20);
  msg.AppendText(halfwidth_ka);
  EXPECT_EQ(msg.text().back(), '\xB6') << "the text command keeps them";
}

// Each append copies the attributes, so later changes leave earlier entries alone; the second
// argument of AppendControl says whether the sizes are stored or left 0.
TEST(MessageBuffer, EntriesCarryTheAttributesOfTheirTime) {
  MessageRig rig;
  MessageEngine& msg = rig.engine;
  msg.attributes.size_x = 30, msg.attributes.size_y = 31, msg.attributes.colour1 = 0x123456;
  msg.AppendText("a");
  msg.AppendControl('C', false);
  msg.attributes.colour2 = 0x654321, msg.attributes.bold = 1;
  msg.AppendControl('R', true);
  EXPECT_EQ(msg.entry(0).size_x, 30);
  EXPECT_EQ(msg.entry(0).colour1, 0x123456u);
  EXPECT_EQ(msg.entry(0).colour2, 0xFFFFFFFFu);
  EXPECT_EQ(msg.entry(1).size_y, 0) << "without sizes";
  EXPECT_EQ(msg.entry(2).size_y, 31);
  EXPECT_EQ(msg.entry(2).bold, 1);
}

TEST(MessageBuffer, ScriptsOverwriteTheStartOfTheTextsOnly) {
  MessageRig rig;
  MessageEngine& msg = rig.engine;
  msg.AppendText("abcdef");
  // A read through TextVariable ends after the two bytes written, while text() still holds six;
  // the two can differ in length.
  msg.WriteTextVariable("XY");
  EXPECT_EQ(msg.TextVariable(), "XY");
  EXPECT_EQ(msg.text().size(), 6u) << "lengths stay";
  msg.WriteTextVariable(std::string(5000, 'q'));
  EXPECT_EQ(msg.TextVariable().size(), 4095u);
  EXPECT_EQ(msg.KindVariable(), "111111");
}

TEST(MessageBuffer, ControlEntriesBeyondTheCapacityAreDropped) {
  MessageRig rig;
  for (size_t i = 0; i < MessageEngine::kEntryCapacity; ++i)
    ASSERT_TRUE(rig.engine.AppendControl('R', true));
  EXPECT_FALSE(rig.engine.AppendControl('R', true));
  // No text has been stored, so it is the entry limit and not the byte limit that refuses this
  // character.
  EXPECT_EQ(rig.engine.AppendText("a"), -1);
  EXPECT_EQ(rig.engine.kinds().size(), MessageEngine::kEntryCapacity);
}

}  // namespace
}  // namespace talven::testing
