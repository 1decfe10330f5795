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
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "serial/line_posix.hpp"

TtyState ttyState;

// Bytes 0 to 31 and 127 are the PC's glyphs, not control characters.
static constexpr std::array<char32_t, 256> kCp437 = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

char32_t Cp437ToUnicode(std::uint8_t byte) {
  return kCp437[byte];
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
  for (std::size_t byte = 0; byte < kCp437.size(); ++byte) {
    char32_t glyph = kCp437[byte];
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
  ttyState.active = true;
  ttyState.drawnValid = false;
  TtyRefresh();
  return true;
}

void TtyClose() {
  if (console.screen == nullptr) return;
  ttyState.active = false;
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

static void DrawChangedCells() {
  for (std::size_t at = 0; at < console.cells.size(); ++at) {
    const ConsoleCell& cell = console.cells[at];
    if (ttyState.drawnValid && cell == ttyState.drawn[at]) continue;
    int row = static_cast<int>(at) / kConsoleColumns + 1;
    int column = static_cast<int>(at) % kConsoleColumns + 1;
    DrawCell(row, column, cell);
    ttyState.drawn[at] = cell;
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
  for (std::size_t byte = 128; byte < kCp437.size(); ++byte) {
    if (static_cast<wint_t>(kCp437[byte]) == typed) return static_cast<std::uint8_t>(byte);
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

void TtyWait(int lineDescriptor, std::int64_t milliseconds, const sigset_t* signalMask) {
  struct pollfd watch[2] = {{console.ttyDescriptor, POLLIN, 0}, {lineDescriptor, POLLIN, 0}};
  std::int64_t timeout = std::clamp<std::int64_t>(milliseconds, 0, 60000);
  struct timespec span {
    static_cast<time_t>(timeout / 1000), static_cast<long>(timeout % 1000) * 1000000
  };
  if (ppoll(watch, 2, &span, signalMask) <= 0) return;
  if ((watch[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) LoseTerminal();
}

void RestoreTtyFromSignal() {
  if (!ttyState.active) return;
  ttyState.active = false;
  ssize_t written = write(console.ttyDescriptor, ttyState.resetText.data(), ttyState.resetLength);
  (void)written;
  tcsetattr(console.ttyDescriptor, TCSANOW, &ttyState.originalSettings);
}
