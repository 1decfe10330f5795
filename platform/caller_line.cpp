// SPDX-License-Identifier: MIT
#include "platform/caller_line.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/settings.hpp"

namespace hestra {

// Sorts the text of settings.line into one of four kinds of caller line, then answers from that
// kind whether the line was chosen, was inherited or is a given terminal. The text is parsed again
// for each question, so no state is kept here. Terminals are matched by device number, not by
// name.
CallerLine ChosenCallerLine() {
  const std::string& line = settings.line;
  CallerLine chosen{CallerLineKind::Device, std::nullopt, line};
  if (line.empty()) {
    chosen.kind = CallerLineKind::ComPort;
  } else if (line == "stdio") {
    chosen.kind = CallerLineKind::Stdio;
  } else if (line.rfind("fd:", 0) == 0) {
    chosen.kind = CallerLineKind::Descriptor;
    // "fd:7" gives 7; "fd:x" leaves the descriptor empty but the kind stays Descriptor, so it
    // still counts as chosen and inherited.
    chosen.descriptor = LineDescriptorNumber(line.substr(3));
  }
  return chosen;
}

bool CallerLineChosen() {
  return ChosenCallerLine().kind != CallerLineKind::ComPort;
}

bool CallerLineInherited() {
  CallerLineKind kind = ChosenCallerLine().kind;
  return kind == CallerLineKind::Stdio || kind == CallerLineKind::Descriptor;
}

// UART base addresses and port numbers name the same four ports.
std::optional<std::string> ComPortDevice(std::int16_t port) {
  switch (port) {
    case 1:
    case 0x3F8:
      return "/dev/ttyS0";
    case 2:
    case 0x2F8:
      return "/dev/ttyS1";
    case 3:
    case 0x3E8:
      return "/dev/ttyS2";
    case 4:
    case 0x2E8:
      return "/dev/ttyS3";
    default:
      return std::nullopt;
  }
}

std::optional<int> LineDescriptorNumber(const std::string& digits) {
  // Nine digits make at most 999999999, which fits a 32-bit int, so atoi cannot overflow. Empty
  // text is refused here because all_of is true of it.
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::atoi(digits.c_str());
}

static bool SameTerminal(const struct stat& status, std::uint64_t device) {
  // st_rdev identifies a device only when the file is one, hence the type test first.
  return S_ISCHR(status.st_mode) && static_cast<std::uint64_t>(status.st_rdev) == device;
}

static bool DescriptorIsTerminal(int descriptor, std::uint64_t device) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && SameTerminal(status, device);
}

static bool PathIsTerminal(const std::string& path, std::uint64_t device) {
  struct stat status {};
  // stat follows symbolic links, so a link to the terminal matches too; a failed stat is no match.
  return stat(path.c_str(), &status) == 0 && SameTerminal(status, device);
}

bool IsCallersTerminal(std::uint64_t device) {
  CallerLine line = ChosenCallerLine();
  switch (line.kind) {
    case CallerLineKind::Stdio:
      return DescriptorIsTerminal(STDIN_FILENO, device) ||
             DescriptorIsTerminal(STDOUT_FILENO, device);
    case CallerLineKind::Descriptor:
      return line.descriptor && DescriptorIsTerminal(*line.descriptor, device);
    case CallerLineKind::Device:
      return PathIsTerminal(line.text, device);
    case CallerLineKind::ComPort:
      // The COM port is not known before the INFO file is read: none of the four.
      for (std::int16_t port = 1; port <= 4; ++port) {
        // ComPortDevice has a case for each of 1 to 4, so the optional is never empty here.
        if (PathIsTerminal(*ComPortDevice(port), device)) return true;
      }
      return false;
  }
  return false;
}

}  // namespace hestra
