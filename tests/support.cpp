#include "tests/support.hpp"

#include "door/door_info.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "player/player_record.hpp"
#include "player/stats.hpp"
#include "serial/serial.hpp"
#include "term/ansi.hpp"
#include "term/color_output.hpp"
#include "term/local_screen.hpp"
#include "term/status_line.hpp"
#include "term/time_limit.hpp"

void ResetRunState() {
  doorInfo = {};
  playerRecord = {};
  localScreen = {};
  interpreter = {};
  localWriteTrace = {};
  encoder = {};
  timeKeeping = {};
  statusLineState = {};
  serialLine = {};
  UseTestLine();
  serialLine.open = true;
  console = {};
  console.kind = ConsoleKind::Test;
  processState = {};
  processState.exitThrows = true;
  SetManualClock(2026, 12, 22, 12, 0, 0);
  CloseAllHostFiles();
  ReleaseAllTestLocks();
  randomSource = {};
}

std::string SentText() {
  std::string all;
  for (const std::string& piece : serialLine.sent) all += piece;
  return all;
}

const std::vector<std::string>& SentPieces() {
  return serialLine.sent;
}

std::string ScreenRow(int row) {
  return ConsoleRowText(row);
}
