// SPDX-License-Identifier: MIT
// Any bytes as the node configuration file or LORD's INFO file: reading them, and writing
// the INFO file back, either works or ends the run through the termination; never a
// crash, and a write-back leaves an INFO file of exactly 14 lines.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "door/node_config.hpp"
#include "door/node_info.hpp"
#include "fuzz/fuzz_node.hpp"
#include "hestra/door.hpp"
#include "platform/process.hpp"
#include "serial/serial.hpp"

using namespace hestra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  FuzzNodeRun run;
  serialLine.open = false;  // reading the node's files sends nothing
  if (!std::filesystem::exists(FuzzNodePath("PLAYER.DAT"))) WriteNodeFile("PLAYER.DAT", "");

  if ((data[0] & 1) == 0) {
    WriteNodeFile("VELKAR1.DAT", file);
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

  WriteNodeFile("INFO.1", file);
  doorInfo.lordDir = "C:\\";
  doorInfo.nodeNumber = 1;
  try {
    NodeInfoFile(0);
  } catch (const ProcessExit&) {
    Require(ReadNodeFile("INFO.1") == file, "a refused INFO file is left alone");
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
  std::string written = ReadNodeFile("INFO.1");
  std::size_t lines = 0;
  for (std::size_t at = written.find("\r\n"); at != std::string::npos;
       at = written.find("\r\n", at + 2)) {
    ++lines;
  }
  Require(written.size() >= 2 && written.substr(written.size() - 2) == "\r\n", "ends in CR LF");
  Require(lines == 14, "fourteen lines");
  Require(!std::filesystem::exists(FuzzNodePath("INFO$" + std::to_string(ProcessId()) + ".1")),
          "no temporary file remains");
  return 0;
}
