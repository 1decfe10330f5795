// SPDX-License-Identifier: MIT
#include "testing/fault_seam.hpp"

#include <errno.h>

namespace hestra {

// Lets a test make a chosen host call fail, fall short or run an action first, and records
// selected calls. The Plan functions each replace the one planned fault and switch the seam on;
// PlantedFault then asks Due about each call it is given. Tracing shares the seam but not the
// plan, so planning a fault keeps a running trace.
PlannedFault plannedFault;
HostCallTrace hostCallTrace;

void PlanFault(HostStep step, int nth, int error, std::size_t writeOnly) {
  plannedFault = PlannedFault{step, nth, error, writeOnly, 0, 1, nullptr};
  faultSeam.kind = FaultSeamKind::Planted;
}

void PlanLastingFault(HostStep step, int nth, int error) {
  plannedFault = PlannedFault{step,   nth,
                              error,  std::numeric_limits<std::size_t>::max(),
                              0,      std::numeric_limits<int>::max(),
                              nullptr};
  faultSeam.kind = FaultSeamKind::Planted;
}

void PlanAction(HostStep step, int nth, std::function<void(const std::string&)> action, int times) {
  plannedFault = PlannedFault{
      step, nth, 0, std::numeric_limits<std::size_t>::max(), 0, times, std::move(action)};
  faultSeam.kind = FaultSeamKind::Planted;
}

void ClearFault() {
  plannedFault = PlannedFault{};
  hostCallTrace = HostCallTrace{};
  faultSeam.kind = FaultSeamKind::None;
}

void TraceHostCalls() {
  hostCallTrace = HostCallTrace{true, {}};
  faultSeam.kind = FaultSeamKind::Planted;
}

// A fault planted once (EINTR) fails one call only, so the retried call goes through.
static bool Due(HostStep step, const std::string& path) {
  bool traced = step == HostStep::Write || step == HostStep::Sync || step == HostStep::Rename ||
                step == HostStep::FileSystemType || step == HostStep::DropPages;
  // Recorded before the fault is decided, so a call that is made to fail is in the trace too.
  if (hostCallTrace.on && traced) hostCallTrace.calls.push_back(TracedCall{step, path});
  if (plannedFault.nth == 0 || plannedFault.step != step) return false;
  // The count stops at the largest int instead of overflowing, which a lasting fault could
  // otherwise reach.
  if (plannedFault.seen < std::numeric_limits<int>::max()) ++plannedFault.seen;
  // With nth 2 and times 3, calls 2, 3 and 4 are due. Subtracting keeps the test in range when
  // times is the largest int, where nth + times would overflow.
  return plannedFault.seen >= plannedFault.nth &&
         plannedFault.seen - plannedFault.nth < plannedFault.times;
}

bool FaultWasMade() {
  // Stays true after the fault's last due call, until another plan or ClearFault resets the count.
  return plannedFault.nth != 0 && plannedFault.seen >= plannedFault.nth;
}

int PlantedFault(HostStep step, const std::string& path, std::size_t* length) {
  if (!Due(step, path)) return 0;
  if (plannedFault.action) plannedFault.action(path);
  if (length != nullptr && plannedFault.error == 0 && *length > plannedFault.writeOnly)
    *length = plannedFault.writeOnly;
  return plannedFault.error;
}

}  // namespace hestra
