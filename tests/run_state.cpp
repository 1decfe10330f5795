// SPDX-License-Identifier: MIT
#include "testing/run_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/run_state.hpp"
#include "platform/run_state.hpp"
#include "player/player_file.hpp"
#include "player/run_state.hpp"
#include "serial/run_state.hpp"
#include "term/run_state.hpp"

using namespace hestra;

namespace {

// Checks that resetting the run reaches the records through the names the rest of the code uses.
// The first test compares addresses, to show that a name and its aggregate's member are one
// object. The second relies on that: it changes records through their names, calls ResetRunState,
// and compares them with newly built aggregates or expects them empty. It also hands real
// descriptors to three of the records and probes afterwards whether the reset closed them.
bool DescriptorOpen(int descriptor) {
  // F_GETFD only reads the descriptor's flags, so probing changes nothing; for a number that is
  // not open, fcntl fails with -1.
  return fcntl(descriptor, F_GETFD) != -1;
}

// The names the code uses stand for the aggregates' members, so that assigning an aggregate
// a fresh value puts back what the code changed through them.
TEST(RunState, EveryRecordsNameIsAMemberOfItsLayersAggregate) {
  // The addresses are held as untyped pointers so that records of unrelated types fit in one
  // table; the name is there for the failure message.
  struct Named {
    std::string name;
    const void* record;
    const void* member;
  };
  // Each row takes one address through the plain name and one through the aggregate. Were a name a
  // separate object, or a copy, the two would differ, and assigning the aggregate would leave the
  // record the code uses unchanged. A new record needs a row here.
  const std::vector<Named> names = {
      {"processState", &processState, &platformRunState.processState},
      {"openHostFiles", &openHostFiles, &platformRunState.openHostFiles},
      {"fileSystemKinds", &fileSystemKinds, &platformRunState.fileSystemKinds},
      {"hostFailure", &hostFailure, &platformRunState.hostFailure},
      {"unsyncedRename", &unsyncedRename, &platformRunState.unsyncedRename},
      {"nodeLock", &nodeLock, &platformRunState.nodeLock},
      {"playerFileLock", &playerFileLock, &platformRunState.playerFileLock},
      {"resolvedNames", &resolvedNames, &platformRunState.resolvedNames},
      {"resolvedDirectories", &resolvedDirectories, &platformRunState.resolvedDirectories},
      {"recentLook", &recentLook, &platformRunState.recentLook},
      {"console", &console, &platformRunState.console},
      {"minuteClock", &minuteClock, &platformRunState.minuteClock},
      {"serialLine", &serialLine, &serialRunState.serialLine},
      {"posixLine", &posixLine, &serialRunState.posixLine},
      {"playerRecord", &playerRecord, &playerRunState.playerRecord},
      {"loadedPlayerName", &loadedPlayerName, &playerRunState.loadedPlayerName},
      {"randomSource", &randomSource, &playerRunState.randomSource},
      {"doorInfo", &doorInfo, &doorRunState.doorInfo},
      {"infoWriteBack", &infoWriteBack, &doorRunState.infoWriteBack},
      {"localScreen", &localScreen, &termRunState.localScreen},
      {"interpreter", &interpreter, &termRunState.interpreter},
      {"colorEncoder", &colorEncoder, &termRunState.colorEncoder},
      {"callerSequence", &callerSequence, &termRunState.callerSequence},
      {"timeKeeping", &timeKeeping, &termRunState.timeKeeping},
      {"statusLineState", &statusLineState, &termRunState.statusLineState},
      {"endCause", &endCause, &termRunState.endCause},
  };
  for (const Named& named : names) EXPECT_EQ(named.record, named.member) << named.name;
}

// Each record, changed as a visit changes it, is fresh again after the reset, and the
// descriptors it held are closed rather than forgotten.
TEST(RunState, TheResetPutsBackEveryRecordAndClosesItsDescriptors) {
  // Start from fresh records, so that nothing left by an earlier test is mixed with the
  // descriptors opened below.
  ResetRunState();
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Three holders need three descriptors of their own: the list of open files, the node lock and
  // the player file lock. The duplicate has its own number, so closing pipeEnds[0] does not close
  // it, and each holder's cleanup can be checked apart.
  int lockFile = dup(pipeEnds[0]);
  ASSERT_GE(lockFile, 0);
  // From here each record gets a value meant to differ from its fresh one; a value equal to the
  // default would let the later comparison pass even if the reset skipped that record.
  processState.arguments = {"/N1"};
  openHostFiles.descriptors.push_back(pipeEnds[0]);
  fileSystemKinds.push_back({1, false, FileSystemCare::FlockMayBePosix, true});
  hostFailure.errorNumber = 57;
  unsyncedRename.reason = "EIO";
  nodeLock.descriptor = pipeEnds[1];
  playerFileLock.descriptor = lockFile;
  resolvedNames.push_back({"/bbs/", "PLAYER.DAT", "player.dat"});
  resolvedDirectories.push_back({"/BBS/", "/bbs/"});
  recentLook.dosPath = "C:\\PLAYER.DAT";
  console.cursorRow = 9;
  minuteClock.anchored = true;
  serialLine.carrierLost = true;
  posixLine.hungUp = true;
  playerRecord.level = 12;
  loadedPlayerName = "Olaf";
  randomSource.seeded = true;
  doorInfo.localMode = 1;
  endCause.text = "PLAYER.DAT: Input/output error";
  infoWriteBack.temporaryPath = "/bbs/INFO.1.tmp";
  localScreen.attribute = 30;
  interpreter.number = 5;
  colorEncoder.lastBlink = 1;
  callerSequence.lastByteAt = 3;
  timeKeeping.lastTimeLeft = 20;
  statusLineState.lastStatusText = "Traveller";

  ResetRunState();

  // Probe before anything else opens a file: the system hands out the lowest free number, so a
  // later open could reuse one of these and make a closed descriptor look open.
  EXPECT_FALSE(DescriptorOpen(pipeEnds[0]));
  EXPECT_FALSE(DescriptorOpen(pipeEnds[1]));
  EXPECT_FALSE(DescriptorOpen(lockFile));
  // The expected values come from a newly built aggregate rather than from literals, so the checks
  // still hold when a record's default changes.
  const PlatformRunState platform;
  EXPECT_EQ(processState.arguments, platform.processState.arguments);
  EXPECT_TRUE(openHostFiles.descriptors.empty());
  EXPECT_TRUE(fileSystemKinds.empty());
  EXPECT_EQ(hostFailure.errorNumber, platform.hostFailure.errorNumber);
  EXPECT_EQ(unsyncedRename.reason, platform.unsyncedRename.reason);
  EXPECT_EQ(nodeLock.descriptor, platform.nodeLock.descriptor);
  EXPECT_EQ(playerFileLock.descriptor, platform.playerFileLock.descriptor);
  EXPECT_TRUE(resolvedNames.empty());
  EXPECT_TRUE(resolvedDirectories.empty());
  EXPECT_TRUE(recentLook.dosPath.empty());
  EXPECT_EQ(console.cursorRow, platform.console.cursorRow);
  EXPECT_EQ(minuteClock.anchored, platform.minuteClock.anchored);
  const SerialRunState serial;
  EXPECT_EQ(serialLine.carrierLost, serial.serialLine.carrierLost);
  EXPECT_EQ(posixLine.hungUp, serial.posixLine.hungUp);
  const PlayerRunState player;
  EXPECT_EQ(playerRecord.level, player.playerRecord.level);
  EXPECT_EQ(loadedPlayerName.stored, player.loadedPlayerName.stored);
  EXPECT_EQ(randomSource.seeded, player.randomSource.seeded);
  const DoorRunState door;
  EXPECT_EQ(doorInfo.localMode, door.doorInfo.localMode);
  EXPECT_EQ(infoWriteBack.temporaryPath, door.infoWriteBack.temporaryPath);
  const TermRunState term;
  EXPECT_EQ(localScreen.attribute, term.localScreen.attribute);
  EXPECT_EQ(interpreter.number, term.interpreter.number);
  EXPECT_EQ(colorEncoder.lastBlink, term.colorEncoder.lastBlink);
  EXPECT_EQ(callerSequence.lastByteAt, term.callerSequence.lastByteAt);
  EXPECT_EQ(timeKeeping.lastTimeLeft, term.timeKeeping.lastTimeLeft);
  EXPECT_EQ(statusLineState.lastStatusText, term.statusLineState.lastStatusText);
  EXPECT_EQ(endCause.text, term.endCause.text);
}

}  // namespace
