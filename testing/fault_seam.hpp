// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/fault_seam.hpp"

namespace hestra {

// One fault planted in the file operations: the nth call of a step (counted from 1 since it
// was planted) and the times - 1 after it fail with the errno, or, for a write with errno 0,
// write only writeOnly bytes.
struct PlannedFault {
  HostStep step = HostStep::Open;
  int nth = 0;  // 0: no fault
  int error = 0;
  std::size_t writeOnly = std::numeric_limits<std::size_t>::max();
  int seen = 0;  // calls of the step so far
  int times = 1;
  // Run with the call's path when the fault is due, before the call or its failure.
  std::function<void(const std::string&)> action;
};

extern PlannedFault plannedFault;

void PlanFault(HostStep step, int nth, int error,
               std::size_t writeOnly = std::numeric_limits<std::size_t>::max());
// The same fault at the nth call and every one after it, as a file that stays stale.
void PlanLastingFault(HostStep step, int nth, int error);
void ClearFault();
// At the nth call of the step (and the times - 1 after it), runs the action (another program's
// step, say) and then the call.
void PlanAction(HostStep step, int nth, std::function<void(const std::string&)> action,
                int times = 1);
// The planted fault was made.
bool FaultWasMade();

// The writes, syncs, renames, file system queries and page drops the file operations made, in
// order, with the Linux path each was made on (a rename's is the name it gives; a directory
// sync's the directory; a file system query's none).
struct TracedCall {
  HostStep step;
  std::string path;
  bool operator==(const TracedCall&) const = default;
};
struct HostCallTrace {
  bool on = false;
  std::vector<TracedCall> calls;
};

extern HostCallTrace hostCallTrace;

// From now until ClearFault.
void TraceHostCalls();

}  // namespace hestra
