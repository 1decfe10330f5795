// SPDX-License-Identifier: MIT
#include "testing/fault_seam.hpp"

#include <errno.h>

PlannedFault plannedFault;

void PlanFault(HostStep step, int nth, int error, std::size_t writeOnly) {
  plannedFault = PlannedFault{step, nth, error, writeOnly, 0, 1};
}

void PlanLastingFault(HostStep step, int nth, int error) {
  plannedFault = PlannedFault{step,  nth,
                              error, std::numeric_limits<std::size_t>::max(),
                              0,     std::numeric_limits<int>::max()};
}

void ClearFault() {
  plannedFault = PlannedFault{};
}

// A fault planted once (EINTR) fails one call only, so the retried call goes through.
static bool Due(HostStep step) {
  if (plannedFault.nth == 0 || plannedFault.step != step) return false;
  if (plannedFault.seen < std::numeric_limits<int>::max()) ++plannedFault.seen;
  return plannedFault.seen >= plannedFault.nth &&
         plannedFault.seen - plannedFault.nth < plannedFault.times;
}

bool FaultWasMade() {
  return plannedFault.nth != 0 && plannedFault.seen >= plannedFault.nth;
}

int HostFault(HostStep step) {
  return Due(step) ? plannedFault.error : 0;
}

int HostWriteFault(std::size_t& length) {
  if (!Due(HostStep::Write)) return 0;
  if (plannedFault.error == 0 && length > plannedFault.writeOnly) length = plannedFault.writeOnly;
  return plannedFault.error;
}
