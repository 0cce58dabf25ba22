/*
 * Checks how numbered script variables reach the key table: first which key a variable number and
 * element stand for, then what reading and writing them does to the counters and press counts.
 * Some families go through the table of named keys passed to the constructor, others compute a
 * joystick key. The variables and the test share one InputState, so a write through one is seen
 * through the other.
 */
#include "input/input_variables.h"

#include <gtest/gtest.h>

namespace talven {
namespace {

TEST(InputVariables, KeysOfTheVariableFamilies) {
  InputState state;
  std::array<uint8_t, 256> named{};
  named[0] = 13;   // named key 0: Enter
  named[3] = 1;    // named key 3: left button
  named[128] = 7;  // the last counter entry (253)
  InputVariables vars(state, named);
  struct Case {
    int number;
    int64_t element;
    int key;
  };
  // A joystick takes 36 keys from 384 on, four directions and then 32 buttons. Element 33 of
  // variable 258 is 32 + 1, the second joystick's second button: 384 + 36 + 4 + 1 = 425. Elements
  // that name no key give -1.
  const Case cases[] = {
      {122, 65, 65},        {122, 0, -1},
      {122, 1024, -1},      {125, 0, 13},
      {128, 0, 1},          {253, 0, 7},
      {254, 0, 384},        {257, 2, 384 + 72 + 3},
      {258, 0, 388},        {258, 33, 384 + 36 + 4 + 1},
      {258, 512, -1},       {259, 0, 13},
      {388, 15, 384 + 540}, {392, 31, 388 + 31},
      {396, 0, 1},          {521, 16, -1},
      {525, 1, 389},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vars.KeyOf(c.number, c.element), c.key) << c.number << "[" << c.element << "]";
  }
}

TEST(InputVariables, ReadsAndWritesFollowTheKeyTable) {
  InputState state;
  std::array<uint8_t, 256> named{};
  named[0] = 13;
  InputVariables vars(state, named);
  // One update with the key down sets both the counter and the press count to 1.
  state.keys().Update(13, true);
  int64_t v = 0;
  ASSERT_TRUE(vars.GetInteger(125, 0, &v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(vars.GetInteger(259, 0, &v));  // press count
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(vars.GetInteger(393, 0, &v));  // key number
  EXPECT_EQ(v, 13);
  EXPECT_TRUE(vars.SetInteger(122, 13, 30));
  EXPECT_EQ(state.keys().counter(13), 30);
  EXPECT_TRUE(vars.SetInteger(125, 0, -4));  // negative while down stores 0
  EXPECT_EQ(state.keys().counter(13), 0);
  EXPECT_TRUE(vars.SetInteger(259, 0, 9));
  EXPECT_EQ(state.keys().press_count(13), 9);
  EXPECT_TRUE(vars.SetInteger(123, 0, 0x41));
  ASSERT_TRUE(vars.GetInteger(123, 0, &v));
  EXPECT_EQ(v, 0x41);
  EXPECT_FALSE(vars.SetInteger(393, 0, 5));  // key numbers are read-only
  EXPECT_FALSE(vars.SetInteger(111, 0, 5));  // so are the mouse positions
  ASSERT_TRUE(vars.GetInteger(113, 0, &v));  // window 1 does not exist
  EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace talven
