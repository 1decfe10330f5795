// SPDX-License-Identifier: MIT
#pragma once

// For the fuzz targets that run kit operations on a node: one temporary directory for
// the whole run, which is drive C: and the current directory, and every record of the run
// put back before each input. An ending throws ProcessExit, which the target catches.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/run_state.hpp"
#include "hestra/door.hpp"
#include "hestra/player.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/settings.hpp"
#include "player/stats.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "term/status_line.hpp"
#include "term/time_limit.hpp"
#include "testing/run_state.hpp"
#include "testing/test_directory.hpp"

namespace hestra {

// Never destroyed: the exit handler that removes the directory runs after static destructors.
inline const std::string& FuzzNodeDirectory() {
  static const std::string& directory = *[] {
    std::string made = MakeTestDirectory("hestra-fuzz");
    Require(!made.empty(), "a directory for the node");
    setenv("HESTRA_DRIVE_C", made.c_str(), 1);
    ReadSettings();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzNodeDirectory(), ignored);
    });
    return new std::string(made);
  }();
  return directory;
}

inline std::string FuzzNodePath(const std::string& name) {
  return FuzzNodeDirectory() + "/" + name;
}

inline void WriteNodeFile(const std::string& name, const std::string& bytes) {
  std::ofstream(FuzzNodePath(name), std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadNodeFile(const std::string& name) {
  std::ifstream in(FuzzNodePath(name), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The last line of the node's VELKAR.ERR without its line end, or "" when there is none.
inline std::string LastNodeLogLine() {
  std::string log = ReadNodeFile("VELKAR.ERR");
  if (log.size() < 2 || log.compare(log.size() - 2, 2, "\r\n") != 0) return "";
  log.resize(log.size() - 2);
  std::size_t start = log.rfind("\r\n");
  return start == std::string::npos ? log : log.substr(start + 2);
}

// One input's run, as at the start of a visit: the test console and the test line (open),
// the manual clock at 2026-12-22 12:00:00, no error log, and the node directory current
// until the input is done. libFuzzer's own paths may be relative, so the directory the
// fuzzer started in is current again when the target returns.
struct FuzzNodeRun {
  std::filesystem::path startedIn = std::filesystem::current_path();

  FuzzNodeRun() {
    ResetRunState();
    std::filesystem::current_path(FuzzNodeDirectory());
    std::error_code ignored;
    std::filesystem::remove(FuzzNodePath("VELKAR.ERR"), ignored);
  }
  ~FuzzNodeRun() {
    CloseAllHostFiles();
    std::filesystem::current_path(startedIn);
  }
  FuzzNodeRun(const FuzzNodeRun&) = delete;
  FuzzNodeRun& operator=(const FuzzNodeRun&) = delete;
};

}  // namespace hestra
