// The whole output path: a menu line with pipe codes through the colour encoder,
// the local screen and the line.
#include <benchmark/benchmark.h>

#include "door/door_info.hpp"
#include "platform/console.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "testing/test_line.hpp"

namespace {

void BM_PrintPipeText_MenuLine(benchmark::State& state) {
  console = {};
  console.kind = ConsoleKind::Test;
  serialLine = {};
  UseTestLine();
  serialLine.open = true;
  localScreen = {};
  interpreter = {};
  encoder = {};
  doorInfo = {};
  doorInfo.ansi = 1;
  doorInfo.crlf = "\r\n";
  doorInfo.currentColor.foreground = 3;
  InitLocalScreen();
  std::size_t bytes = 0;
  for (auto _ : state) {
    PrintPipeText("|3|[|11|A|3|]sk for some food.", 1);
    if (testLine.sent.size() > 4096) {
      for (const std::string& piece : testLine.sent) bytes += piece.size();
      testLine.sent.clear();
    }
  }
  for (const std::string& piece : testLine.sent) bytes += piece.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PrintPipeText_MenuLine);

}  // namespace

BENCHMARK_MAIN();
