// SPDX-License-Identifier: MIT
#include "platform/console_tty.hpp"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/caller_line.hpp"
#include "platform/cp437.hpp"

namespace hestra {

// What the ncursesw backend keeps to give the terminal back, also from a signal.
struct TtyState {
  volatile std::sig_atomic_t active = 0;  // the terminal is ours: ncurses is running on it
  struct termios originalSettings {};
  std::array<char, 256>
      resetText{};  // leaves the alternate screen, shows the cursor, plain colours
  std::size_t resetLength = 0;
  std::array<char32_t, 256> shown{};  // what each CP437 byte is drawn as
  bool brightColors = false;          // 16 foreground colours, else bold for the bright half
  bool colors = false;
  int cursorState = -1;  // as last given to curs_set
  // The cells as last handed to ncurses: a refresh draws only what differs, whoever
  // changed the cells.
  std::array<ConsoleCell, kConsoleColumns * kConsoleRows> drawn{};
  bool drawnValid = false;
};

static TtyState ttyState;

void ResetTtyState() {
  ttyState = {};
}

// PC colour numbers run blue, green, cyan, red; curses' run red, green, yellow, blue.
static constexpr std::array<short, 8> kCursesColor = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                      COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                      COLOR_YELLOW, COLOR_WHITE};

static SCREEN* Screen() {
  return static_cast<SCREEN*>(console.screen);
}

// /dev/tty is a device of its own; the terminal behind it is what the line is compared with.
static std::uint64_t TerminalDevice(int descriptor) {
  unsigned int behind = 0;
  if (ioctl(descriptor, TIOCGDEV, &behind) == 0) {
    unsigned int major = (behind & 0xfff00) >> 8;
    unsigned int minor = (behind & 0xff) | ((behind >> 12) & 0xfff00);
    return static_cast<std::uint64_t>(makedev(major, minor));
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_rdev);
}

ConsoleKind DefaultConsoleKind() {
  int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return ConsoleKind::None;
  bool callers = IsCallersTerminal(TerminalDevice(descriptor));
  close(descriptor);
  return callers ? ConsoleKind::None : ConsoleKind::Tty;
}

// Wide characters need a multibyte locale; the environment's unless it is plain ASCII.
static void ChooseCharacterLocale() {
  std::setlocale(LC_CTYPE, "");
  if (MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The "$<5>" delays of terminfo strings mean nothing to a terminal emulator.
static void AppendCapability(const char* name) {
  char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<char*>(-1)) return;
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      const char* end = std::strchr(at, '>');
      if (end != nullptr) {
        at = end;
        continue;
      }
    }
    if (ttyState.resetLength < ttyState.resetText.size()) {
      ttyState.resetText[ttyState.resetLength++] = *at;
    }
  }
}

static void SetUpColors() {
  ttyState.colors = has_colors() && start_color() == OK;
  if (!ttyState.colors) return;
  ttyState.brightColors = COLORS >= 16 && COLOR_PAIRS > 128;
  if (ttyState.brightColors) {
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 16; ++foreground) {
        short color = static_cast<short>(kCursesColor[foreground & 7] + (foreground & 8));
        init_pair(static_cast<short>(1 + foreground + 16 * background), color,
                  kCursesColor[static_cast<std::size_t>(background)]);
      }
    }
    return;
  }
  // Eight colours give 63 pairs besides pair 0, the terminal's own colours, which stand
  // for light grey on black.
  for (int index = 0; index < 64; ++index) {
    int pair = index ^ 7;
    if (pair == 0 || pair >= COLOR_PAIRS) continue;
    init_pair(static_cast<short>(pair), kCursesColor[static_cast<std::size_t>(index & 7)],
              kCursesColor[static_cast<std::size_t>(index >> 3)]);
  }
}

// What each byte is drawn as: a glyph the terminal cannot put in one cell becomes "?".
static void ChooseGlyphs() {
  for (std::size_t byte = 0; byte < ttyState.shown.size(); ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    bool oneCell = glyph < 0x80 || wcwidth(static_cast<wchar_t>(glyph)) == 1;
    ttyState.shown[byte] = oneCell ? glyph : U'?';
  }
}

bool TtyOpen() {
  if (console.screen != nullptr) return true;
  int descriptor = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct termios original {};
  if (tcgetattr(descriptor, &original) != 0 || IsCallersTerminal(TerminalDevice(descriptor))) {
    close(descriptor);
    return false;
  }
  FILE* file = fdopen(descriptor, "r+");
  if (file == nullptr) {
    close(descriptor);
    return false;
  }
  ChooseCharacterLocale();
  SCREEN* screen = newterm(nullptr, file, file);
  if (screen == nullptr) {
    std::fclose(file);
    return false;
  }
  set_term(screen);
  ttyState.originalSettings = original;
  ttyState.resetLength = 0;
  ttyState.cursorState = -1;
  console.screen = screen;
  console.ttyFile = file;
  console.ttyDescriptor = descriptor;

  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  SetUpColors();
  ChooseGlyphs();
  AppendCapability("rmcup");
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  // What a handler reads is in place before the flag lets it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ttyState.active = 1;
  ttyState.drawnValid = false;
  TtyRefresh();
  return true;
}

void TtyClose() {
  if (console.screen == nullptr) return;
  ttyState.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  set_term(Screen());
  endwin();
  delscreen(Screen());
  tcsetattr(console.ttyDescriptor, TCSANOW, &ttyState.originalSettings);
  std::fclose(static_cast<FILE*>(console.ttyFile));
  console.screen = nullptr;
  console.ttyFile = nullptr;
  console.ttyDescriptor = -1;
}

static short PairOf(int foreground, int background) {
  if (ttyState.brightColors) return static_cast<short>(1 + foreground + 16 * background);
  return static_cast<short>(((foreground & 7) + 8 * background) ^ 7);
}

static void DrawCell(int row, int column, const ConsoleCell& cell) {
  if (row > LINES || column > COLS) return;
  int foreground = cell.attribute & 0x0F;
  int background = (cell.attribute >> 4) & 0x07;
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if ((cell.attribute & 0x80) != 0) attributes |= A_BLINK;
  if (ttyState.colors) {
    pair = PairOf(foreground, background);
    if (!ttyState.brightColors && (foreground & 8) != 0) attributes |= A_BOLD;
  } else {
    if ((foreground & 8) != 0) attributes |= A_BOLD;
    if (background != 0) attributes |= A_REVERSE;
  }
  wchar_t text[2] = {static_cast<wchar_t>(ttyState.shown[cell.character]), L'\0'};
  cchar_t shown{};
  setcchar(&shown, text, attributes, pair, nullptr);
  // Written in place: no wrap, and the bottom-right cell does not scroll the screen.
  mvwadd_wchnstr(stdscr, row - 1, column - 1, &shown, 1);
}

// A console of fewer rows shows the status line on its last one, over the row it hides there:
// the sysop keeps the caller's name and time. 0 for a row not shown.
static int ShownRow(int row) {
  if (LINES >= kConsoleRows) return row;
  if (row == kConsoleRows) return LINES;
  return row < LINES ? row : 0;
}

static void DrawChangedCells() {
  std::size_t at = 0;
  for (int row = 1; row <= kConsoleRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column, ++at) {
      const ConsoleCell& cell = CellAt(row, column);
      if (ttyState.drawnValid && cell == ttyState.drawn[at]) continue;
      if (int shown = ShownRow(row); shown > 0) DrawCell(shown, column, cell);
      ttyState.drawn[at] = cell;
    }
  }
  ttyState.drawnValid = true;
}

void TtyRefresh() {
  if (console.screen == nullptr) return;
  DrawChangedCells();
  int wanted = console.cursorShown ? 1 : 0;
  if (wanted != ttyState.cursorState) {
    curs_set(wanted);
    ttyState.cursorState = wanted;
  }
  leaveok(stdscr, console.cursorShown ? FALSE : TRUE);
  if (console.cursorShown) {
    wmove(stdscr, std::min(console.cursorRow, LINES) - 1, std::min(console.cursorColumn, COLS) - 1);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void TtyBeep() {
  if (console.screen != nullptr) beep();
}

static std::optional<std::string> ExtendedKey(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

static std::optional<std::uint8_t> Cp437Byte(wint_t typed) {
  for (int byte = 128; byte < 256; ++byte) {
    auto cp437 = static_cast<std::uint8_t>(byte);
    if (static_cast<wint_t>(Cp437ToUnicode(cp437)) == typed) return cp437;
  }
  return std::nullopt;
}

std::optional<std::string> TtyPollKey() {
  if (console.screen == nullptr) return std::nullopt;
  for (;;) {
    wint_t typed = 0;
    int kind = wget_wch(stdscr, &typed);
    if (kind == ERR) return std::nullopt;
    if (kind == KEY_CODE_YES) {
      switch (typed) {
        case KEY_F(1):
          return ExtendedKey(59);
        case KEY_F(2):
          return ExtendedKey(60);
        case KEY_F(3):
          return ExtendedKey(61);
        case KEY_F(4):
          return ExtendedKey(62);
        case KEY_ENTER:
          return std::string("\r");
        case KEY_BACKSPACE:
          return std::string("\b");
        case KEY_RESIZE:
          clearok(stdscr, TRUE);
          ttyState.drawnValid = false;
          TtyRefresh();
          continue;
        default:
          continue;
      }
    }
    if (typed == L'\r' || typed == L'\n') return std::string("\r");
    if (typed == 127 || typed == 8) return std::string("\b");
    if (typed < 128) return std::string(1, static_cast<char>(typed));
    if (std::optional<std::uint8_t> byte = Cp437Byte(typed)) {
      return std::string(1, static_cast<char>(*byte));
    }
  }
}

// A terminal that has gone (its window closed) reads as hung up for good; the door
// goes on with no console rather than waking on it forever.
static void LoseTerminal() {
  TtyClose();
  console.kind = ConsoleKind::None;
}

bool TtyWait(int lineDescriptor, std::int64_t milliseconds, int wakeDescriptor, bool* woken) {
  struct pollfd watch[3] = {
      {console.ttyDescriptor, POLLIN, 0}, {lineDescriptor, POLLIN, 0}, {wakeDescriptor, POLLIN, 0}};
  std::int64_t timeout = std::clamp<std::int64_t>(milliseconds, 0, 60000);
  if (poll(watch, 3, static_cast<int>(timeout)) <= 0) return false;
  if (woken != nullptr) *woken = watch[2].revents != 0;
  if ((watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) LoseTerminal();
  return watch[1].revents != 0;
}

void RestoreTtyFromSignal() {
  if (ttyState.active == 0) return;
  ttyState.active = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ssize_t written = write(console.ttyDescriptor, ttyState.resetText.data(), ttyState.resetLength);
  (void)written;
  tcsetattr(console.ttyDescriptor, TCSANOW, &ttyState.originalSettings);
}

}  // namespace hestra
