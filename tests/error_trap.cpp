// SPDX-License-Identifier: MIT
#include "player/error_trap.hpp"
#include "serial/line_steps.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"
#include "player/player_file.hpp"
#include "serial/serial.hpp"
#include "testing/test_line.hpp"
#include "tests/node_fixture.hpp"
#include "tests/support.hpp"

using namespace hestra;

using ErrorTrapTest = NodeTest;

// Drives the error trap and the caller's line through a test node and checks which troubles are
// waited for, which are only reported and which end the run. The tests set the shared globals
// (doorInfo, playerRecord, serialLine, testLine, notedSignals), make one call, then compare screen
// row 25, the text sent to the caller, VELKAR.ERR and the node's files. Where saving matters,
// MakeNode and LoadNode come first, and values are then changed in memory only, so a save shows up
// as a difference in the files.
static std::string Notice(int count, int error) {
  std::string text =
      "Waiting for file access # " + std::to_string(count) + " (" + std::to_string(error) + ")";
  // Fills the row to 80 columns: count 1 with error 70 gives 32 characters and 48 spaces. The text
  // must not exceed 80, as the unsigned subtraction would wrap.
  return text + std::string(80 - text.size(), ' ');
}

TEST_F(ErrorTrapTest, AFileNotReadyWaitsAndShowsTheNoticeOnRow25) {
  std::int64_t start = MonotonicMillis();
  // The count runs across different errors rather than per error: the third call, with 75, must
  // show # 3 after 3000 ms in all.
  const std::int16_t errors[] = {70, 53, 75, 70, 70, 70};
  for (int i = 0; i < 6; ++i) {
    // Cleared each round, so that the 1 found below was set by this call.
    doorInfo.retryFlag = 0;
    ErrorTrap(errors[i]);
    EXPECT_EQ(doorInfo.retryFlag, 1);
    EXPECT_EQ(doorInfo.retryCount, i + 1);
    EXPECT_EQ(ScreenRow(25), Notice(i + 1, errors[i]));
    EXPECT_EQ(MonotonicMillis() - start, (i + 1) * 1000);
  }
  EXPECT_EQ(CellAt(25, 1).attribute, 0xF0);
  EXPECT_EQ(CellAt(25, 80).attribute, 0xF0);
  EXPECT_TRUE(SentText().empty()) << "the notice is the sysop's only";
}

TEST_F(ErrorTrapTest, TheSeventhFailureEndsTheRunWithAFileAccessError) {
  // Six waits already used, so this call is the seventh failure.
  doorInfo.retryCount = 6;
  EXPECT_ENDS_RUN(ErrorTrap(53));
  EXPECT_NE(SentText().find("Program ERROR, please notify the SysOp ..."), std::string::npos);
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00File access error #53");
}

TEST_F(ErrorTrapTest, AnyOtherErrorEndsTheRunAtOnce) {
  // 52 and 76 end the run although their neighbours 53 and 75 are waited for.
  for (std::int16_t error : std::initializer_list<std::int16_t>{5, 57, 58, 61, 62, 76, 52}) {
    ResetRunState();
    EXPECT_ENDS_RUN(ErrorTrap(error));
    EXPECT_EQ(LastLogLine(),
              "12-22-2026-12:00:00Program error #" + std::to_string(error) + ", Terminating...");
    EXPECT_NE(SentText().find("Program ERROR, please notify the SysOp ..."), std::string::npos);
  }
}

// The termination's log waits as the trap does, on a count of its own, and never ends the run.
TEST_F(ErrorTrapTest, TheWaitForFileAccessEndsNothing) {
  std::int16_t retries = 4;
  EXPECT_TRUE(WaitForFileAccess(70, retries));
  EXPECT_EQ(retries, 5);
  EXPECT_TRUE(WaitForFileAccess(53, retries));
  // The count is already 6 here, so the call refuses and leaves it at 6.
  EXPECT_FALSE(WaitForFileAccess(75, retries)) << "no retry left";
  EXPECT_EQ(retries, 6);
  retries = 0;
  // An error that is not waited for is refused even with a fresh count, and uses up no retry.
  EXPECT_FALSE(WaitForFileAccess(57, retries));
  EXPECT_FALSE(WaitForFileAccess(61, retries));
  EXPECT_EQ(retries, 0);
  EXPECT_EQ(doorInfo.retryCount, 0);
  EXPECT_EQ(doorInfo.retryFlag, 0);
  EXPECT_TRUE(SentText().empty());
  EXPECT_FALSE(Exists("VELKAR.ERR"));
}

TEST_F(ErrorTrapTest, ALostCarrierEndsTheVisitAndSaves) {
  MakeNode("--player 'Gwen,gold=25' --port 1");
  LoadNode();
  // Differs from the 25 in the file, so the two can be told apart.
  playerRecord.gold = 99;
  doorInfo.timeLeft = 12;
  serialLine.carrierWatch = 2;
  ArmCarrierLoss();
  testLine.script.push_back(ScriptedInput{"", 0, true});
  EXPECT_ENDS_RUN(CallerBytesWaiting());
  EXPECT_EQ(LastLogLine(), "12-22-2026-12:00:00Carrier Lost!!, Terminating...");
  PlayerRecordAccess(2, "", playerRecord.recordNumber);
  EXPECT_EQ(playerRecord.gold, 99);
  // The line ends on both sides make 12 match as a whole line, not as part of a longer number.
  EXPECT_NE(ReadFile("INFO.1").find("\r\n12\r\n"), std::string::npos);
}

// The line only reports: the loss, and the BBS's end request, are the door's to act on
// between steps.
struct LineEvent {
  const char* name;
  bool hangUp;
  // 0 stands for no end request.
  int signal;
  // The log line after its 19-character time stamp.
  std::string logged;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages instead of
// dumping bytes.
void PrintTo(const LineEvent& e, std::ostream* out) {
  *out << e.name;
}

class LineEvents : public NodeTest, public ::testing::WithParamInterface<LineEvent> {};

TEST_P(LineEvents, TheLineReportsAndTheDoorEndsTheVisit) {
  const LineEvent& e = GetParam();
  MakeNode("--player 'Gwen,gold=25' --port 1");
  LoadNode();
  serialLine.carrierWatch = 2;
  ArmCarrierLoss();
  if (e.hangUp) testLine.script.push_back(ScriptedInput{"", 0, true});
  notedSignals.endRequest = e.signal;
  // Polling, sending and flushing must all return with the event pending; only HandleLineEvents
  // may end the run.
  EXPECT_EQ(CharsWaiting(), 0);
  SendText("still here");
  FlushOutput();
  EXPECT_EQ(serialLine.carrierLost, e.hangUp);
  EXPECT_FALSE(Exists("VELKAR.ERR"));
  EXPECT_ENDS_RUN(HandleLineEvents());
  EXPECT_EQ(LastLogLine().substr(19), e.logged);
}

INSTANTIATE_TEST_SUITE_P(
    ErrorTrapTest, LineEvents,
    ::testing::Values(LineEvent{"HangUp", true, 0, "Carrier Lost!!, Terminating..."},
                      LineEvent{"EndRequest", false, SIGTERM,
                                "Terminated by the BBS (SIGTERM), Terminating..."}),
    [](const ::testing::TestParamInfo<LineEvent>& test) { return std::string(test.param.name); });

TEST_F(ErrorTrapTest, ALineThatCannotBeOpenedIsReportedNotEnded) {
  setenv("HESTRA_LINE", "fd:abc", 1);
  ReadSettings();
  UseRealLine();
  std::int16_t irq = 0;
  EXPECT_FALSE(SerialOpen(1, irq, 8, 0, 9600, 0, 0));
  unsetenv("HESTRA_LINE");
  // Reads the settings again without the variable, so the bad line does not carry over into later
  // tests.
  ReadSettings();
  EXPECT_EQ(serialLine.failure, "The caller's line fd:abc is not an open descriptor");
  EXPECT_FALSE(serialLine.open);
  EXPECT_FALSE(Exists("VELKAR.ERR"));
}

// The run is already ending without a save: a caller who hangs up while the error is
// shown does not turn it into a saving end, and the log names the error.
TEST_F(ErrorTrapTest, AHangUpDuringTheErrorMessageSavesNothing) {
  MakeNode("--player 'Gwen,gold=25' --port 1");
  LoadNode();
  std::string playerBefore = ReadFile("PLAYER.DAT");
  std::string infoBefore = ReadFile("INFO.1");
  playerRecord.gold = 99;
  serialLine.carrierWatch = 2;
  ArmCarrierLoss();
  testLine.script.push_back(ScriptedInput{"", 0, true});
  EXPECT_ENDS_RUN(ErrorTrap(61));
  // Compares the whole log, so a second line about the lost carrier would fail too.
  EXPECT_EQ(ReadFile("VELKAR.ERR"), "12-22-2026-12:00:00Program error #61, Terminating...\r\n");
  EXPECT_EQ(ReadFile("PLAYER.DAT"), playerBefore);
  EXPECT_EQ(ReadFile("INFO.1"), infoBefore);
}
