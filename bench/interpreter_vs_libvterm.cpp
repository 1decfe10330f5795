// SPDX-License-Identifier: MIT
// The local ANSI interpreter and libvterm on the same byte streams, in one run.
#include <benchmark/benchmark.h>

extern "C" {
#include <vterm.h>
}

#include <string>

#include "bench/streams.hpp"
#include "hestra/door.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/local_screen.hpp"
#include "testing/test_console.hpp"
#include "testing/test_line.hpp"

using namespace hestra;

namespace {

// Measures the throughput of the door's own ANSI interpreter and of libvterm on identical bytes.
// RunOurs works on global console and interpreter state, which ResetLocalScreen sets up afresh
// before the timed loop, while RunVterm creates and frees a terminal of its own. In both, the
// screen carries over from one iteration to the next.
void ResetLocalScreen() {
  console = {};
  UseTestConsole();
  UseRealLine();
  localScreen = {};
  interpreter = {};
  InitLocalScreen();
}

void RunOurs(benchmark::State& state, const std::string& bytes) {
  ResetLocalScreen();
  for (auto _ : state) {
    LocalWrite(bytes);
    // Makes the cell buffer count as used, so the compiler cannot drop the work that fills it.
    benchmark::DoNotOptimize(console.cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void RunVterm(benchmark::State& state, const std::string& bytes) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  // With the screen layer attached, libvterm keeps a cell buffer as well, rather than only
  // parsing.
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    vterm_input_write(vt, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(screen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  vterm_free(vt);
}

const std::string& Mixed() {
  // Built on the first call, before the timed loop starts, and then shared by both benchmarks.
  static const std::string bytes = MixedStream();
  return bytes;
}

const std::string& Tavern() {
  static const std::string bytes = TavernScreen();
  return bytes;
}

void BM_Ours_TavernScreen(benchmark::State& state) {
  RunOurs(state, Tavern());
}
void BM_Libvterm_TavernScreen(benchmark::State& state) {
  RunVterm(state, Tavern());
}
void BM_Ours_Mixed1MB(benchmark::State& state) {
  RunOurs(state, Mixed());
}
void BM_Libvterm_Mixed1MB(benchmark::State& state) {
  RunVterm(state, Mixed());
}

BENCHMARK(BM_Ours_TavernScreen);
BENCHMARK(BM_Libvterm_TavernScreen);
BENCHMARK(BM_Ours_Mixed1MB);
BENCHMARK(BM_Libvterm_Mixed1MB);

}  // namespace

BENCHMARK_MAIN();
