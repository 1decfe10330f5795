// SPDX-License-Identifier: MIT
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "player/player_file.hpp"
#include "tests/door_process.hpp"

namespace hestra {

// A node in a temporary directory for tests whose visit ends: the error log, the
// player file and the INFO file all live there, so an ending saves without a retry.
struct EndingNode {
  std::string dir;

  // The player's record as the load found it, its data part unlike any the save writes.
  static std::string LoadedRecord() {
    return "\x0bSir Galahad" + std::string(9, ' ') + std::string(215, '\xff');
  }

  EndingNode() {
    dir = MakeTestDirectory("hestra-node");
    Write("VELKAR1.DAT", "");
    Write("PLAYER.DAT", LoadedRecord());
    Write("INFO.1",
          "0\r\n3\r\nunused\r\nFAIRY NO\r\n60\r\nSir Galahad\r\nunused\r\nunused\r\n0\r\n"
          "19200\r\n0\r\nUART\r\nunused\r\nunused\r\n");
    Use();
  }
  ~EndingNode() { std::filesystem::remove_all(dir); }
  EndingNode(const EndingNode&) = delete;
  EndingNode& operator=(const EndingNode&) = delete;

  // Points the run at this node again (after ResetRunState, say).
  void Use() const {
    doorInfo.kitDir = dir + "/";
    doorInfo.lordDir = dir + "/";
    doorInfo.nodeNumber = 1;
    doorInfo.infoPath = dir + "/INFO.1";
    doorInfo.playerFilePath = dir + "/PLAYER.DAT";
    playerRecord.name = "Sir Galahad";
    playerRecord.recordNumber = 1;
    loadedPlayerName = "Sir Galahad";
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }

  std::string Read(const std::string& name) const {
    std::ifstream file(dir + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }

  // The record went back to PLAYER.DAT and the INFO file holds the time left.
  bool SavedWithTimeLeft(std::int16_t timeLeft) const {
    std::vector<std::string> info = Lines("INFO.1");
    std::string player = Read("PLAYER.DAT");
    return player.size() == 236 && player != LoadedRecord() &&
           player.find("Sir Galahad") != std::string::npos && info.size() == 14 &&
           info[4] == std::to_string(timeLeft);
  }

  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    std::istringstream text(Read(name));
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
};

}  // namespace hestra
