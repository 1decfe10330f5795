// SPDX-License-Identifier: MIT
#include "tests/node_fixture.hpp"
#include "tests/door_process.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/node_info.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/settings.hpp"
#include "player/player_file.hpp"
#include "tests/support.hpp"

namespace hestra {

// Gives each test a directory that serves as both current directory and drive C:, and takes it
// away again afterwards. Tests fill it with WriteFile or MakeNode, may call LoadNode to bring the
// records to their start-up state, and then compare files and log lines. ReadSettings has to
// follow each change of HESTRA_DRIVE_C, and previousDir is taken before the assertion because
// TearDown runs even when SetUp fails.
void NodeTest::SetUp() {
  ResetRunState();
  previousDir = std::filesystem::current_path().string();
  // Short, because LORD's node file holds a directory of 30 characters at most.
  dir = MakeTestDirectory("hs");
  ASSERT_FALSE(dir.empty());
  std::filesystem::current_path(dir);
  setenv("HESTRA_DRIVE_C", dir.c_str(), 1);
  ReadSettings();
}

// Leaves the directory before deleting it, so that the process does not stand in a removed one.
// The error code keeps a failed removal from throwing.
void NodeTest::TearDown() {
  ResetRunState();
  std::filesystem::current_path(previousDir);
  unsetenv("HESTRA_DRIVE_C");
  ReadSettings();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// A failed assertion returns from this helper only; the calling test carries on.
void NodeTest::MakeNode(const std::string& options) {
  std::string command = std::string(HESTRA_MKNODE) + " " + dir + " " + options;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

void NodeTest::LoadNode() {
  doorInfo.lordDir = "C:\\";
  doorInfo.kitDir = "C:\\";
  doorInfo.nodeNumber = 1;
  doorInfo.configLoaded = 1;
  doorInfo.playerFilePath = "C:\\PLAYER.DAT";
  // Needs lordDir and nodeNumber, and sets the record number and comPort that the next two
  // statements use.
  NodeInfoFile(0);
  PlayerRecordAccess(2, "", playerRecord.recordNumber);
  doorInfo.localMode = doorInfo.comPort == 0 ? 1 : 0;
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string NodeTest::ReadFile(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void NodeTest::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool NodeTest::Exists(const std::string& name) const {
  return std::filesystem::exists(Path(name));
}

// For "A CR LF B CR LF" the result is B. A log that is missing or does not end in CR LF comes back
// whole inside a marker, so the failed comparison shows it.
std::string NodeTest::LastLogLine(const std::string& logDir) const {
  std::string log = ReadFile(logDir.empty() ? "VELKAR.ERR" : logDir + "/VELKAR.ERR");
  if (log.size() < 2 || log.substr(log.size() - 2) != "\r\n") return "(no line: " + log + ")";
  log.resize(log.size() - 2);
  std::size_t start = log.rfind("\r\n");
  return start == std::string::npos ? log : log.substr(start + 2);
}

void PrintTo(const InfoFields& f, std::ostream* out) {
  *out << "record " << f.recordNumber << ", ansi " << f.ansi << ", fairy " << f.fairy << ", time "
       << f.timeLeft << ", player \"" << f.playerName << "\", port " << f.comPort << ", baud "
       << f.baud << ", locked " << f.lockedBaud << ", fossil " << f.useFossil;
}

InfoFields InfoFieldsRead() {
  // The values follow the order of the members of InfoFields; the record number alone comes from
  // playerRecord.
  return InfoFields{playerRecord.recordNumber,
                    doorInfo.ansi,
                    doorInfo.fairy,
                    doorInfo.timeLeft,
                    doorInfo.infoPlayerName.Trimmed(),
                    doorInfo.comPort,
                    doorInfo.baud,
                    doorInfo.lockedBaud,
                    doorInfo.useFossil};
}

}  // namespace hestra
