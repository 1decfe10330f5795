// SPDX-License-Identifier: MIT
// Any bytes as the node configuration file or LORD's INFO file: reading them, and writing
// the INFO file back, either works or ends the run through the termination; never a
// crash, and a write-back leaves an INFO file of exactly 14 lines.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "door/door_info.hpp"
#include "door/node_config.hpp"
#include "door/node_info.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "player/player_record.hpp"
#include "serial/serial.hpp"
#include "testing/run_state.hpp"

static void Require(bool holds, const char* rule) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
  }
}

static void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

static std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

static std::string nodeDirectory;

static void RemoveNodeDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(nodeDirectory, ignored);
}

static const std::string& NodeDirectory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/hestra-fuzz-XXXXXX";
    Require(mkdtemp(pattern) != nullptr, "a directory for the node");
    std::filesystem::current_path(pattern);
    setenv("HESTRA_DRIVE_C", pattern, 1);
    WriteAll(std::string(pattern) + "/PLAYER.DAT", "");
    nodeDirectory = pattern;
    std::atexit(RemoveNodeDirectory);
    return std::string(pattern);
  }();
  return directory;
}

// The line stays closed: reading the node's files sends nothing.
static void ResetRun() {
  ResetRunState();
  serialLine.open = false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string& directory = NodeDirectory();
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  ResetRun();
  std::filesystem::remove(directory + "/VELKAR.ERR");

  if ((data[0] & 1) == 0) {
    WriteAll(directory + "/VELKAR1.DAT", file);
    try {
      ReadNodeConfig("C:\\VELKAR1.DAT");
      Require(doorInfo.configLoaded == 1, "a configuration that was read is loaded");
    } catch (const ProcessExit&) {
      Require(doorInfo.configLoaded == 0, "a configuration that ended the run is not loaded");
    }
    Require(doorInfo.lordDir.stored.size() == 31 && doorInfo.kitDir.stored.size() == 31,
            "directories keep their width");
    return 0;
  }

  WriteAll(directory + "/INFO.1", file);
  doorInfo.lordDir = "C:\\";
  doorInfo.nodeNumber = 1;
  try {
    NodeInfoFile(0);
  } catch (const ProcessExit&) {
    Require(ReadAll(directory + "/INFO.1") == file, "a refused INFO file is left alone");
    return 0;
  }
  Require(doorInfo.ansi == 0 || doorInfo.ansi == 1, "ansi is a flag");
  Require(doorInfo.fairy == 0 || doorInfo.fairy == 1, "fairy is a flag");
  doorInfo.timeLeft = static_cast<std::int16_t>(data[0] * 7 - 300);
  try {
    NodeInfoFile(1);
  } catch (const ProcessExit&) {
    Require(false, "an INFO file that was read is written back");
  }
  std::string written = ReadAll(directory + "/INFO.1");
  std::size_t lines = 0;
  for (std::size_t at = written.find("\r\n"); at != std::string::npos;
       at = written.find("\r\n", at + 2)) {
    ++lines;
  }
  Require(written.size() >= 2 && written.substr(written.size() - 2) == "\r\n", "ends in CR LF");
  Require(lines == 14, "fourteen lines");
  Require(!std::filesystem::exists(directory + "/INFO$$$$.1"), "no temporary file remains");
  return 0;
}
