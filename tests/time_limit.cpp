// SPDX-License-Identifier: MIT
#include "term/time_limit.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "hestra/door.hpp"
#include "term/key_input.hpp"
#include "tests/ending_node.hpp"
#include "tests/key_script.hpp"
#include "tests/support.hpp"

using namespace hestra;

namespace {

// Checks how the minutes left to a caller are counted down and how a key wait ends the visit when
// they run out or no key comes. The tests set a manual clock, let UpdateTimeLeft fix the end of
// the time on its first call, move the clock and call it again; the later ones run GetKey and read
// the log, the saved game and the text sent. The run state, timeKeeping and doorInfo are global,
// so they are reset before each test, and again in loops whose cases would otherwise inherit an
// earlier end.
class TimeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    doorInfo.crlf = "\r\n";
  }
};

// The result is the minute of the day, hour * 60 + minute: 12 * 60 + 34 = 754, and 23:59:59 gives
// 1439, the highest value.
TEST_F(TimeLimit, MinutesNowIgnoresSeconds) {
  SetManualClock(2026, 12, 22, 12, 34, 56);
  EXPECT_EQ(MinutesNow(), 754);
  SetManualClock(2026, 12, 22, 0, 0, 0);
  EXPECT_EQ(MinutesNow(), 0);
  SetManualClock(2026, 12, 22, 23, 59, 59);
  EXPECT_EQ(MinutesNow(), 1439);
}

TEST_F(TimeLimit, CountsDownWithTheClockMinuteAcrossMidnight) {
  struct Reading {
    // Counted from the start of the case, not from the reading before it.
    std::int64_t afterSeconds;
    std::int16_t timeLeft;
  };
  struct Case {
    const char* name;
    int hour, minute, second;
    std::int16_t timeLeft;
    std::vector<Reading> readings;
  };
  // A minute is used up when the clock's minute turns, not after sixty seconds: starting at
  // 12:00:59, one second is enough to go from 30 to 29. The count also runs on below zero, and
  // over more than one midnight: 3000 minutes less two days of 1440 leave 120.
  const Case cases[] = {
      {"noon", 12, 0, 0, 30, {{59, 30}, {60, 29}, {28 * 60, 2}}},
      {"late in the minute", 12, 0, 59, 30, {{0, 30}, {1, 29}}},
      {"end past midnight",
       23,
       50,
       0,
       30,
       {{5 * 60, 25}, {10 * 60, 20}, {20 * 60, 10}, {27 * 60, 3}, {28 * 60, 2}}},
      {"end at midnight", 23, 50, 0, 10, {{9 * 60, 1}, {10 * 60, 0}, {11 * 60, -1}}},
      {"two midnights", 23, 0, 0, 3000, {{60 * 60, 2940}, {2 * 1440 * 60, 120}}},
      {"none left", 12, 0, 30, 0, {{0, 0}, {30, -1}}},
  };
  for (const Case& c : cases) {
    SetManualClock(2026, 12, 22, c.hour, c.minute, c.second);
    // Forgets the end set by the previous case, so that the next UpdateTimeLeft takes timeLeft as
    // a new limit and returns it unchanged.
    timeKeeping = {};
    std::int16_t timeLeft = c.timeLeft;
    UpdateTimeLeft(timeLeft);
    EXPECT_EQ(timeLeft, c.timeLeft) << c.name;
    std::int64_t start = MonotonicMillis();
    for (const Reading& r : c.readings) {
      manualClock.millis = start + r.afterSeconds * kSecond;
      UpdateTimeLeft(timeLeft);
      EXPECT_EQ(timeLeft, r.timeLeft) << c.name << " after " << r.afterSeconds << " s";
    }
  }
}

// 23:50 is minute 1430, and 30 more make 1460. The end is held at 1440, and the 20 minutes beyond
// midnight are kept apart in wrapExcess.
TEST_F(TimeLimit, KeepsTheEndPastMidnightAsMinutesBeyondIt) {
  SetManualClock(2026, 12, 22, 23, 50, 0);
  std::int16_t timeLeft = 30;
  UpdateTimeLeft(timeLeft);
  EXPECT_EQ(timeKeeping.endMinute, 1440);
  EXPECT_EQ(timeKeeping.wrapExcess, 20);
}

// A timeLeft that differs from what the last call left there is taken as a new limit. It is set at
// 12:10:30 and counts from the start of that minute, so the turn to 12:11:00, only 30 seconds
// later, already takes one off.
TEST_F(TimeLimit, ASysopChangeCountsFromItsMinute) {
  SetManualClock(2026, 12, 22, 12, 0, 30);
  std::int16_t timeLeft = 30;
  UpdateTimeLeft(timeLeft);
  AdvanceManualClock(10 * kMinute);
  UpdateTimeLeft(timeLeft);
  EXPECT_EQ(timeLeft, 20);
  timeLeft = 25;
  UpdateTimeLeft(timeLeft);
  EXPECT_EQ(timeLeft, 25);
  AdvanceManualClock(30 * kSecond);
  UpdateTimeLeft(timeLeft);
  EXPECT_EQ(timeLeft, 24);
}

// The visit's length is counted on the monotonic clock: a correction, a date set by hand or
// a change to summer time moves the wall clock, never the minutes the caller has.
TEST_F(TimeLimit, AStepOfTheWallClockLeavesTheTimeLeftAsItWas) {
  constexpr std::int64_t kHour = 60 * kMinute;
  struct Case {
    const char* name;
    int hour, minute;
    std::int64_t step;
  };
  const Case cases[] = {
      {"two hours back", 10, 0, -2 * kHour},
      {"two hours on", 10, 0, 2 * kHour},
      {"a year back", 10, 0, -365 * 24 * kHour},
      {"a year on", 10, 0, 365 * 24 * kHour},
      {"half a minute back over the turn", 10, 0, -30 * kSecond},
      {"on past midnight", 23, 50, kHour},
      {"back before midnight", 0, 5, -kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    SetManualClock(2026, 12, 22, c.hour, c.minute, 0);
    std::int16_t timeLeft = 60;
    UpdateTimeLeft(timeLeft);
    // The ten extra seconds put the clock at 10:10:10 in the cases that start at ten, so the step
    // of half a minute back lands at 10:09:40, across a minute's turn. A count taken from the wall
    // clock would then give 51 instead of 50.
    AdvanceManualClock(10 * kMinute + 10 * kSecond);
    UpdateTimeLeft(timeLeft);
    EXPECT_EQ(timeLeft, 50);
    StepManualWallClock(c.step);
    UpdateTimeLeft(timeLeft);
    EXPECT_EQ(timeLeft, 50) << "at the step";
    AdvanceManualClock(5 * kMinute);
    UpdateTimeLeft(timeLeft);
    EXPECT_EQ(timeLeft, 45) << "five minutes on";
    timeLeft = 40;  // a sysop key, after the step
    UpdateTimeLeft(timeLeft);
    AdvanceManualClock(kMinute);
    UpdateTimeLeft(timeLeft);
    EXPECT_EQ(timeLeft, 39) << "a minute after the sysop's change";
  }
}

// The largest 16-bit value, starting at minute 1439, puts the end at 34206, which no longer fits
// in 16 bits. The sum must therefore be made in a wider type.
TEST_F(TimeLimit, HugeTimesDoNotOverflow) {
  SetManualClock(2026, 12, 22, 23, 59, 0);
  std::int16_t timeLeft = 32767;
  UpdateTimeLeft(timeLeft);
  EXPECT_EQ(timeLeft, 32767);
  AdvanceManualClock(kMinute);
  UpdateTimeLeft(timeLeft);
  EXPECT_EQ(timeLeft, 32766);
}

// The pieces from the screen clear on, joined.
std::string SentFromClear() {
  std::string all = SentText();
  std::size_t clear = all.find_last_of("\x0c");
  std::size_t ansiClear = all.rfind("\x1b[2J");
  // The later of the two kinds of clear wins. Each npos is tested by itself because it compares
  // greater than every real position.
  if (ansiClear != std::string::npos && (clear == std::string::npos || ansiClear > clear)) {
    clear = ansiClear;
  }
  return clear == std::string::npos ? std::string() : all.substr(clear);
}

// The keys come every two minutes, so the wait without a key never reaches three minutes and only
// the limit can end the visit. Thirteen keys are read, the last at 00:16; at 00:18 two minutes are
// left, which ends the visit before the key due at that moment is returned.
TEST_F(TimeLimit, AVisitPastMidnightEndsWhenItsTimeIsUsed) {
  EndingNode node;
  SetManualClock(2026, 12, 22, 23, 50, 0);
  doorInfo.timeLeft = 30;
  for (int k = 1; k <= 20; ++k) LocalKeyAfter(k * 2 * kMinute, "k");
  std::string key;
  std::vector<std::string> readings;
  EXPECT_TRUE(EndsTheVisit([&] {
    for (;;) {
      GetKey(key);
      readings.push_back(ClockText() + " " + std::to_string(doorInfo.timeLeft));
    }
  }));
  EXPECT_EQ(node.Lines("VELKAR.ERR"), std::vector<std::string>{"12-23-2026-00:18:00"});
  EXPECT_TRUE(node.SavedWithTimeLeft(2));
  EXPECT_EQ(doorInfo.timeLeft, 2);
  ASSERT_EQ(readings.size(), 13u);
  EXPECT_EQ(readings[1], "23:54:00 26");
  EXPECT_EQ(readings[9], "00:10:00 10");
  EXPECT_NE(SentFromClear().find("Time expired! Terminating ..."), std::string::npos);
}

// The wait sleeps to each minute's turn, and a byte that is no key wakes it between
// them: neither moves the minute the visit ends.
TEST_F(TimeLimit, ThreeMinutesWithoutAKeyEndTheVisit) {
  struct Case {
    int second;
    std::int64_t extraMillis;
    std::int64_t noKeyAfter;  // a control byte from the caller after this long; -1 none
    const char* endsAt;
  };
  // The wait ends at the third turn of the minute, not after 180 seconds: from 10:00:59.999 it
  // lasts two minutes and one millisecond. The control byte must not start the count afresh, or
  // the last two cases would end later than 10:03.
  const Case cases[] = {
      {0, 0, -1, "10:03:00"},
      {59, 0, -1, "10:03:00"},
      {30, 0, -1, "10:03:00"},
      {59, 999, -1, "10:03:00"},
      {30, 0, 90 * kSecond, "10:03:00"},
      {0, 1, 150 * kSecond, "10:03:00"},
  };
  for (const Case& c : cases) {
    std::string trace = std::to_string(c.second) + "." + std::to_string(c.extraMillis) + " " +
                        std::to_string(c.noKeyAfter);
    SCOPED_TRACE(trace);
    ResetRunState();
    EndingNode node;
    doorInfo.crlf = "\r\n";
    SetManualClock(2026, 12, 22, 10, 0, c.second);
    AdvanceManualClock(c.extraMillis);
    doorInfo.timeLeft = 60;
    UpdateTimeLeft(doorInfo.timeLeft);
    if (c.noKeyAfter >= 0) CallerSendsAfter(c.noKeyAfter, "\x01");
    std::string key;
    EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); }));
    EXPECT_EQ(node.Lines("VELKAR.ERR"),
              std::vector<std::string>{std::string("12-22-2026-") + c.endsAt});
    EXPECT_TRUE(node.SavedWithTimeLeft(57));
    EXPECT_EQ(doorInfo.timeLeft, 57);
    std::string shown = SentFromClear();
    EXPECT_NE(shown.find("KeyBoard TimeOut! Terminating ..."), std::string::npos);
    // With 57 minutes left the limit is far off, so only the keyboard message may appear.
    EXPECT_EQ(shown.find("Time expired"), std::string::npos);
  }
}

// The key wait's ends come on the monotonic clock, at the turn its wake was set for: a
// step of the wall clock since the end was set moves neither, and a wall clock a few
// milliseconds behind the wake's (as the coarse clock is) never makes it sleep a minute more.
TEST_F(TimeLimit, TheKeyWaitEndsOnTheMonotonicClockWhateverTheWallClockDoes) {
  constexpr std::int64_t kHour = 60 * kMinute;
  struct Case {
    const char* name;
    int second;
    std::int64_t stepBefore;  // the wall clock's step before the end is set
    std::int64_t stepAfter;   // and after it, before the key wait
    std::int16_t timeLeft;
    std::int64_t endsAfter;  // milliseconds from the end's setting, before the ending's pause
    const char* message;
    std::int16_t savedTimeLeft;
  };
  // With three minutes left, the first turn leaves two and ends the visit. A wall clock 6 ms
  // behind reads 10:00:58.994 at the start, so that turn comes 1006 ms later; one 6 ms ahead
  // brings it after 994 ms.
  const Case cases[] = {
      {"no step", 0, 0, 0, 60, 3 * kMinute, "KeyBoard TimeOut!", 57},
      {"two hours back", 0, 0, -2 * kHour, 60, 3 * kMinute, "KeyBoard TimeOut!", 57},
      {"two hours on", 0, 0, 2 * kHour, 60, 3 * kMinute, "KeyBoard TimeOut!", 57},
      {"a year back", 0, 0, -365 * 24 * kHour, 60, 3 * kMinute, "KeyBoard TimeOut!", 57},
      {"the limit at the turn", 59, 0, 0, 3, kSecond, "Time expired!", 2},
      {"a wall clock 6 ms behind", 59, -6, 0, 3, kSecond + 6, "Time expired!", 2},
      {"a wall clock 6 ms ahead", 59, 6, 0, 3, kSecond - 6, "Time expired!", 2},
      {"6 ms behind, idle", 59, -6, 0, 60, 2 * kMinute + kSecond + 6, "KeyBoard TimeOut!", 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetRunState();
    EndingNode node;
    doorInfo.crlf = "\r\n";
    SetManualClock(2026, 12, 22, 10, 0, c.second);
    StepManualWallClock(c.stepBefore);
    std::int64_t start = MonotonicMillis();
    doorInfo.timeLeft = c.timeLeft;
    UpdateTimeLeft(doorInfo.timeLeft);
    AdvanceManualClock(kSecond / 2);
    StepManualWallClock(c.stepAfter);
    std::string key;
    EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); }));
    // The start is read before the limit is set, so the half second passed before the wait is part
    // of the measured time. The added second is the pause after the message.
    EXPECT_EQ(MonotonicMillis() - start, c.endsAfter + kSecond) << "the end, then its pause";
    EXPECT_TRUE(node.SavedWithTimeLeft(c.savedTimeLeft));
    EXPECT_NE(SentFromClear().find(c.message), std::string::npos) << SentFromClear();
  }
}

// Drawn after the count, the status line shows through each wait the minutes left then.
TEST_F(TimeLimit, TheStatusLineShowsTheMinuteJustCountedThroughTheWait) {
  SetManualClock(2026, 12, 22, 10, 0, 0);
  doorInfo.timeLeft = 60;
  UpdateTimeLeft(doorInfo.timeLeft);
  // The key comes at 10:02:30, so the wait is entered at 10:00 and again after the turns to 10:01
  // and 10:02, giving three status rows.
  LocalKeyAfter(150 * kSecond, "a");
  std::string key;
  GetKey(key);
  std::vector<std::string> shown;
  for (const std::string& row : testConsole.statusRowsAtWaits) shown.push_back(row.substr(66, 12));
  EXPECT_EQ(shown, (std::vector<std::string>{"TimeLeft: 60", "TimeLeft: 59", "TimeLeft: 58"}));
}

// Two minutes or fewer end the visit before any waiting: the log has the starting time, 12:00:00,
// although a key was due one second later. The time left is saved as it was, even when negative.
TEST_F(TimeLimit, TooLittleTimeEndsTheFirstPass) {
  for (std::int16_t timeLeft : std::initializer_list<std::int16_t>{0, 2, -5}) {
    ResetRunState();
    EndingNode node;
    doorInfo.timeLeft = timeLeft;
    LocalKeyAfter(kSecond, "a");
    std::string key;
    EXPECT_TRUE(EndsTheVisit([&] { GetKey(key); })) << timeLeft;
    EXPECT_EQ(node.Lines("VELKAR.ERR"), std::vector<std::string>{"12-22-2026-12:00:00"})
        << timeLeft;
    EXPECT_TRUE(node.SavedWithTimeLeft(timeLeft)) << timeLeft;
    EXPECT_EQ(doorInfo.timeLeft, timeLeft) << timeLeft;
    EXPECT_NE(SentFromClear().find("Time expired! Terminating ..."), std::string::npos);
  }
}

// Both calls must return to the caller and send nothing.
TEST_F(TimeLimit, TimeOutOfAnotherKindDoesNothing) {
  TimeOut(0);
  TimeOut(3);
  EXPECT_TRUE(SentPieces().empty());
}

}  // namespace
