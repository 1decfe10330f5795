// SPDX-License-Identifier: MIT
// The host's clock and console behind the operations the kit calls. Only the door
// and the node maker link this file; the test library defines the same operations
// with its manual clock and scripted keys in front of these.
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/fault_seam.hpp"

namespace hestra {

WallTime WallClockNow() {
  return HostWallClockNow();
}

std::int64_t MonotonicMillis() {
  return HostMonotonicMillis();
}

void SleepMillis(std::int64_t milliseconds) {
  HostSleepMillis(milliseconds);
}

int WaitToWrite(int descriptor, std::int64_t milliseconds) {
  return HostWaitToWrite(descriptor, milliseconds);
}

void OpenConsole() {
  HostOpenConsole();
}

void ConsoleBeepTone(int frequency, double ticks) {
  HostConsoleBeepTone(frequency, ticks);
}

std::optional<std::string> ConsolePollKey() {
  return HostConsolePollKey();
}

bool ConsoleKeyWaiting() {
  return HostConsoleKeyWaiting();
}

void Pause(std::int64_t milliseconds) {
  HostPause(milliseconds);
}

bool WaitForInput(int lineDescriptor, std::int64_t lookAgainAt) {
  return HostWaitForInput(lineDescriptor, lookAgainAt);
}

// The door leaves the fault seam off.
int PlantedFault(HostStep, const std::string&, std::size_t*) {
  return 0;
}

}  // namespace hestra
