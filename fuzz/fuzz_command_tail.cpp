// SPDX-License-Identifier: MIT
// Any arguments as the command line LORD passes (the input split at NUL bytes): reading
// the command tail either gives a directory, a node and switches that obey their rules, or
// ends the run with one of its two messages; the configuration it names is then looked up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/node_config.hpp"
#include "fuzz/fuzz_node.hpp"
#include "hestra/door.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "visit/startup.hpp"

using namespace hestra;

static bool HasLowerCase(const std::string& text) {
  return text.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
}

static bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzNodeRun run;
  // A node 1 on drive C:, for the command lines that name it.
  static const bool nodeWritten = [] {
    WriteNodeFile("VELKAR1.DAT", "C:\\\r\nC:\\\r\n\r\n\r\n\r\n\r\n0\r\n");
    WriteNodeFile("PLAYER.DAT", "");
    return true;
  }();
  Require(nodeWritten, "the node is there");
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::size_t at = 0; at <= input.size() && arguments.size() < 32;) {
    std::size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    arguments.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  processState.arguments = arguments;

  std::string configDir;
  std::string configFile;
  try {
    ReadCommandTail(configDir, configFile);
  } catch (const ProcessExit&) {
    std::string line = LastNodeLogLine();
    Require(EndsWith(line, "Invalid Path Data on CommandLine!!!, Terminating...") ||
                EndsWith(line, "Program error #5, Terminating..."),
            "a refused command line says why");
    return 0;
  }

  std::string tail = CommandTail();
  for (char& c : tail) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Require(tail.find("/CP") != std::string::npos, "an accepted tail holds /CP");
  Require(!HasLowerCase(configDir), "the directory is upper case");
  Require(doorInfo.nodeNumber >= -9 && doorInfo.nodeNumber <= 99, "the node has two characters");
  Require(configFile == configDir + "\\VELKAR" + std::to_string(doorInfo.nodeNumber) + ".DAT",
          "the configuration file is the directory's VELKAR<node>.DAT");
  Require(doorInfo.handshake >= -9 && doorInfo.handshake <= 9, "the handshake has one character");
  Require(doorInfo.debug == (tail.find("/DB") != std::string::npos ? 1 : 0), "debug follows /DB");

  std::string hostPath;
  HostPath(configFile, hostPath);
  try {
    ReadNodeConfig(configFile);
    Require(doorInfo.configLoaded == 1, "a configuration that was read is loaded");
  } catch (const ProcessExit&) {
    Require(doorInfo.configLoaded == 0, "a configuration that ended the run is not loaded");
  }
  return 0;
}
