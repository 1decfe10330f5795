// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/process.hpp"
#include "testing/test_process.hpp"

namespace hestra {

// Each test in a fresh temporary directory of its own, which is also the current
// directory and drive C: (HESTRA_DRIVE_C). MakeNode puts a LORD node there with
// hestra-mknode; LoadNode then sets the door record up as start-up leaves it.
class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // hestra-mknode <dir> <options>; the options go through the shell.
  void MakeNode(const std::string& options = "");
  // DoorInfo as after start-up's file steps: lordDir and kitDir C:\, node 1, the INFO
  // file read and the player loaded.
  void LoadNode();

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string ReadFile(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  bool Exists(const std::string& name) const;
  // The last line of VELKAR.ERR in the directory, without its line end.
  std::string LastLogLine(const std::string& logDir = "") const;

  std::string dir;

 private:
  std::string previousDir;
};

// What reading INFO.<n> leaves in the records, compared whole so that a failure shows
// every field.
struct InfoFields {
  std::int16_t recordNumber = 0;
  std::int16_t ansi = 0;
  std::int16_t fairy = 0;
  std::int16_t timeLeft = 0;
  std::string playerName;
  std::int16_t comPort = 0;
  std::int32_t baud = 0;
  std::int32_t lockedBaud = 0;
  std::int16_t useFossil = 0;
  bool operator==(const InfoFields&) const = default;
};
void PrintTo(const InfoFields& fields, std::ostream* out);
InfoFields InfoFieldsRead();

// Runs an end that never returns and reports whether it ended the run.
#define EXPECT_ENDS_RUN(statement) EXPECT_THROW(statement, ProcessExit)

}  // namespace hestra
