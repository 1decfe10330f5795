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

// A menu line, and a line of CP437 box drawing and accents as LORD's screens hold.
constexpr const char* kLines[] = {"|3|[|11|A|3|]sk for some food.",
                                  "|3|\xb3 |11|Ren\x82"
                                  "e \xae"
                                  "Sword\xaf |3|\xb3"};

// Arguments: the line, then the character set (0 CP437 as stored, 1 UTF-8).
void BM_PrintPipeText_MenuLine(benchmark::State& state) {
  console = {};
  console.kind = ConsoleKind::Test;
  serialLine = {};
  UseTestLine();
  serialLine.open = true;
  serialLine.charset = state.range(1) == 1 ? Charset::Utf8 : Charset::Cp437;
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
    PrintPipeText(kLines[state.range(0)], 1);
    if (testLine.sent.size() > 4096) {
      for (const std::string& piece : testLine.sent) bytes += piece.size();
      testLine.sent.clear();
    }
  }
  for (const std::string& piece : testLine.sent) bytes += piece.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_PrintPipeText_MenuLine)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
