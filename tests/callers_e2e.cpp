// SPDX-License-Identifier: MIT
// Whole visits through the programs real callers and sysops use, one row per way in that
// README gives: telnetd with the telnet client in a tmux pane, a socket door with a telnet
// peer that resizes and sends NOPs at every prompt, nc on a raw terminal onto a raw TCP
// door, a null modem made of a socat pty pair. The caller's screen, rendered by tmux or by
// libvterm, must read as the sysop's console.
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "tests/door_process.hpp"
#include "tests/sysop_screens.hpp"

using namespace hestra;

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 24;  // the caller's screen above the sysop's status line

enum class Way : std::uint8_t {
  Telnetd,         // telnetd with the telnet client in a tmux pane
  TelnetToSocket,  // the telnet client straight onto a socket door
  SocketDoor,      // a socket door with the test's own telnet peer and libvterm
  RawTcp,          // nc on a terminal made raw, onto a socket door with telnet off
  NullModem,       // a socat pty pair, libvterm on the far end
};

// A client in a tmux pane is the caller; the door behind it has no console.
bool ThroughClientInPane(Way way) {
  return way == Way::Telnetd || way == Way::TelnetToSocket || way == Way::RawTcp;
}

// The caller's terminal when it is libvterm: 80x25, showing UTF-8.
struct VtTerminal {
  VTerm* vt = nullptr;
  bool cp437 = false;   // a BBS terminal that shows the PC's bytes as their glyphs
  std::string answers;  // what the terminal sends back (the cursor report)
};

struct Caller {
  Way way = Way::Telnetd;
  int descriptor = -1;  // the caller's socket or pty
  telnet_t* telnet = nullptr;
  VtTerminal terminal;
  std::string tmux;  // the tmux command of this test's server
  int resizes = 0;
};

void OnTerminalAnswer(const char* bytes, size_t size, void* user) {
  static_cast<VtTerminal*>(user)->answers.append(bytes, size);
}

void StartTerminal(VtTerminal& terminal, bool cp437) {
  terminal.vt = vterm_new(25, 80);
  terminal.cp437 = cp437;
  vterm_set_utf8(terminal.vt, 1);
  vterm_screen_reset(vterm_obtain_screen(terminal.vt), 1);
  vterm_output_set_callback(terminal.vt, OnTerminalAnswer, &terminal);
}

void Show(VtTerminal& terminal, std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    auto byte = static_cast<std::uint8_t>(c);
    if (terminal.cp437 && byte >= 0x80) {
      AppendUtf8(Cp437ToUnicode(byte), text);
    } else {
      text += c;
    }
  }
  vterm_input_write(terminal.vt, text.data(), text.size());
}

std::string TrimmedRight(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

std::string TerminalRow(const VtTerminal& terminal, int row) {
  VTermScreen* screen = vterm_obtain_screen(terminal.vt);
  std::string text;
  for (int column = 0; column < 80; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
    AppendUtf8(cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]), text);
  }
  return TrimmedRight(text);
}

void WriteBytes(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(descriptor, bytes.data(), bytes.size());
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

void OnTelnetEvent(telnet_t*, telnet_event_t* event, void* user) {
  auto& caller = *static_cast<Caller*>(user);
  switch (event->type) {
    case TELNET_EV_DATA:
      Show(caller.terminal, std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_SEND:
      WriteBytes(caller.descriptor, std::string_view(event->data.buffer, event->data.size));
      break;
    default:
      break;
  }
}

// The test's own telnet client: it agrees to what the door offers and tells its size.
constexpr telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

void SendWindowSize(Caller& caller, int columns, int rows) {
  const char size[] = {static_cast<char>(columns >> 8), static_cast<char>(columns & 0xff),
                       static_cast<char>(rows >> 8), static_cast<char>(rows & 0xff)};
  telnet_subnegotiation(caller.telnet, TELNET_TELOPT_NAWS, size, sizeof size);
}

// Takes in what the door has sent, and answers for the terminal.
void Pump(Caller& caller, int waitMillis) {
  if (caller.descriptor < 0) {
    if (waitMillis > 0) usleep(static_cast<useconds_t>(waitMillis) * 1000);
    return;
  }
  struct pollfd watch {
    caller.descriptor, POLLIN, 0
  };
  while (poll(&watch, 1, waitMillis) > 0 && (watch.revents & POLLIN) != 0) {
    char bytes[8192];
    ssize_t got = read(caller.descriptor, bytes, sizeof bytes);
    if (got <= 0) break;
    if (caller.telnet != nullptr) {
      telnet_recv(caller.telnet, bytes, static_cast<std::size_t>(got));
    } else {
      Show(caller.terminal, std::string_view(bytes, static_cast<std::size_t>(got)));
    }
    waitMillis = 0;
  }
  std::string answers;
  answers.swap(caller.terminal.answers);
  if (answers.empty()) return;
  if (caller.telnet != nullptr) {
    telnet_send(caller.telnet, answers.data(), answers.size());
  } else {
    WriteBytes(caller.descriptor, answers);
  }
}

std::vector<std::string> PaneRows(const std::string& tmux, const std::string& window) {
  std::istringstream lines(CommandOutput(tmux + " capture-pane -p -t " + window + " 2>/dev/null"));
  std::vector<std::string> rows;
  for (std::string line; rows.size() < kRows && std::getline(lines, line);) {
    rows.push_back(TrimmedRight(line));
  }
  rows.resize(kRows);
  return rows;
}

std::vector<std::string> CallerRows(Caller& caller) {
  if (ThroughClientInPane(caller.way)) return PaneRows(caller.tmux, "caller");
  std::vector<std::string> rows;
  for (int row = 0; row < kRows; ++row) rows.push_back(TerminalRow(caller.terminal, row));
  return rows;
}

// A key as the caller types it; a telnet peer first resizes its window and sends a NOP,
// which must change nothing.
void Type(Caller& caller, const std::string& key) {
  switch (caller.way) {
    case Way::Telnetd:
    case Way::TelnetToSocket:
    case Way::RawTcp: {
      std::string bytes;
      for (unsigned char c : key) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", c);
        bytes += hex;
      }
      CommandOutput(caller.tmux + " send-keys -t caller -H" + bytes);
      break;
    }
    case Way::SocketDoor: {
      static constexpr int kWidths[] = {90, 100, 97, 132};
      SendWindowSize(caller, kWidths[caller.resizes++ % 4], 30);
      telnet_iac(caller.telnet, TELNET_NOP);
      telnet_send(caller.telnet, key.data(), key.size());
      break;
    }
    case Way::NullModem:
      WriteBytes(caller.descriptor, key);
      break;
  }
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::string& errorPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (error >= 0) dup2(error, STDERR_FILENO);
    int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  std::string stuck;
  WaitForChild(pid, 5000, stuck);
  pid = -1;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMillis) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(20000);
  }
  return true;
}

// The keys the caller types at each of SysopScreens(). At the menu F1 comes first, as the
// Linux console and PuTTY's Linux mode send it, and buys nothing.
const std::vector<std::vector<std::string>> kKeys = {
    {"x"}, {"y"}, {"x"}, {"\x1b[[A", "o"}, {"1"}, {"x"}, {"n"}, {"x"}, {"x"}};

struct WayIn {
  const char* name;
  Way way;
  const char* charset;
};

class RealCallers : public ::testing::TestWithParam<WayIn> {
 protected:
  void SetUp() override {
    dir = MakeTestDirectory("hestra-rc");
    ASSERT_FALSE(dir.empty());
    tmux = "tmux -L hestra-callers-" + std::to_string(getpid()) + " -f /dev/null";
  }
  void TearDown() override {
    Stop(helper);
    CommandOutput(tmux + " kill-server 2>/dev/null");
    fs::remove_all(dir);
  }

  // The player's name holds an accent and CP437's blank 255, which telnet must double.
  void MakeNode() {
    fs::remove_all(dir + "/n");
    fs::create_directories(dir + "/n");
    ASSERT_EQ(
        RunCommand(std::string(HESTRA_MKNODE) + " " + dir +
                   "/n --port 1 --player \"$(printf 'Ren\\202e\\377Gwen,level=3,gold=45,defense=12,"
                   "turns=10')\" >/dev/null"),
        0);
    playerBefore = ReadFileBytes(dir + "/n/PLAYER.DAT");
  }

  // A script that starts the door in the node with the line settings given.
  std::string DoorScript(const std::string& settings) {
    std::string path = dir + "/door.sh";
    std::ofstream(path) << "#!/bin/sh\ncd " << dir << "/n && " << settings << " exec "
                        << HESTRA_BINARY << " /CP" << dir << "/n /N1\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // A window of this test's tmux server running the command; the first makes the server.
  void Window(const std::string& name, const std::string& command) {
    bool first = RunCommand(tmux + " has-session 2>/dev/null") != 0;
    std::string make = first ? " new-session -d -x 80 -y 25 -n " : " new-window -d -n ";
    ASSERT_EQ(RunCommand(tmux + make + name + " '" + command + "'"), 0);
  }

  bool DoorWindowOpen() {
    return CommandOutput(tmux + " list-windows -F '#{window_name}' 2>/dev/null").find("door") !=
           std::string::npos;
  }

  // Opens the way in with the door behind it; the caller's end is then ready to play.
  void Connect(const WayIn& in, Caller& caller) {
    caller.way = in.way;
    caller.tmux = tmux;
    std::string charset = std::string("HESTRA_CHARSET=") + in.charset;
    switch (in.way) {
      case Way::Telnetd:
      case Way::TelnetToSocket:
      case Way::RawTcp: {
        // README's listener: one node, so one caller at a time.
        std::vector<std::string> listener = {
            "socat", "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1,reuseaddr,fork,max-children=1"};
        if (in.way == Way::Telnetd) {
          std::string script = DoorScript("HESTRA_LINE=stdio HESTRA_CONSOLE=none " + charset);
          listener.push_back("EXEC:/usr/sbin/telnetd -h -E " + script + ",nofork");
        } else {
          std::string telnet = in.way == Way::RawTcp ? "HESTRA_TELNET=off " : "";
          std::string script =
              DoorScript("HESTRA_LINE=fd:3 HESTRA_CONSOLE=none " + telnet + charset);
          listener.push_back("EXEC:" + script + ",fdin=3,fdout=3");
        }
        helper = Spawn(listener, dir + "/socat.log");
        std::string port;
        ASSERT_TRUE(WaitUntil(
            [&] {
              std::string log = ReadFileBytes(dir + "/socat.log");
              std::size_t at = log.find("listening on AF=2 127.0.0.1:");
              if (at == std::string::npos) return false;
              port = log.substr(at + 28, log.find('\n', at) - at - 28);
              return true;
            },
            10000));
        if (in.way == Way::RawTcp) {
          Window("caller", "stty raw -echo; exec nc 127.0.0.1 " + port);
        } else {
          Window("caller", "exec telnet 127.0.0.1 " + port);
        }
        break;
      }
      case Way::SocketDoor: {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        std::string script = DoorScript("HESTRA_LINE=fd:3 HESTRA_CONSOLE=tty " + charset);
        Window("door", "exec socat TCP:127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
                           " EXEC:" + script + ",fdin=3,fdout=3");
        struct pollfd watch {
          listener, POLLIN, 0
        };
        ASSERT_EQ(poll(&watch, 1, 10000), 1);
        caller.descriptor = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        ASSERT_GE(caller.descriptor, 0);
        caller.telnet = telnet_init(kClientOptions, OnTelnetEvent, 0, &caller);
        telnet_negotiate(caller.telnet, TELNET_WILL, TELNET_TELOPT_NAWS);
        SendWindowSize(caller, 80, 25);
        StartTerminal(caller.terminal, std::string(in.charset) == "cp437");
        break;
      }
      case Way::NullModem: {
        std::string callerEnd = dir + "/caller";
        std::string doorEnd = dir + "/modem";
        helper = Spawn({"socat", "PTY,link=" + callerEnd + ",raw,echo=0",
                        "PTY,link=" + doorEnd + ",raw,echo=0"},
                       dir + "/socat.log");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(callerEnd) && fs::exists(doorEnd); }, 10000));
        caller.descriptor = open(callerEnd.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(caller.descriptor, 0);
        StartTerminal(caller.terminal, std::string(in.charset) == "cp437");
        std::string script =
            DoorScript("HESTRA_LINE=" + doorEnd + " HESTRA_CONSOLE=tty " + charset);
        Window("door", "exec " + script);
        break;
      }
    }
  }

  std::string dir;
  std::string tmux;
  std::string playerBefore;
  pid_t helper = -1;
};

// Each way in on its own: the caller's screens are the sysop's console's, which a way with a
// console shows in its pane too.
TEST_P(RealCallers, EveryWayInShowsTheSysopsScreensAndSavesTheVisit) {
  for (const char* program : {"tmux", "socat", "telnet", "/usr/sbin/telnetd", "nc"}) {
    if (RunCommand(std::string("command -v ") + program + " >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << program << " is not installed";
    }
  }
  const WayIn& in = GetParam();
  MakeNode();
  Caller caller;
  Connect(in, caller);
  if (HasFatalFailure()) return;
  bool console = !ThroughClientInPane(in.way);
  const std::vector<std::vector<std::string>> screens = SysopScreens();
  ASSERT_EQ(screens.size(), kKeys.size());
  for (std::size_t at = 0; at < screens.size(); ++at) {
    std::vector<std::string> expected = screens[at];
    expected.resize(kRows);
    std::vector<std::string> shown;
    std::vector<std::string> sysop;
    bool same = WaitUntil(
        [&] {
          Pump(caller, 30);
          shown = CallerRows(caller);
          if (shown != expected) return false;
          sysop = console ? PaneRows(tmux, "door") : expected;
          return sysop == expected;
        },
        15000);
    if (!same && console) sysop = PaneRows(tmux, "door");
    std::string all;
    for (int row = 0; row < kRows; ++row) {
      all += "caller   |" + shown[row] + "\n sysop   |" +
             (row < int(sysop.size()) ? sysop[row] : "") + "\n expected|" + expected[row] + "\n";
    }
    ASSERT_TRUE(same) << "screen " << at << "\n" << all;
    // The door is in its key wait once it has gone quiet; a key before would be
    // type-ahead, thrown away.
    for (const std::string& key : kKeys[at]) {
      Pump(caller, 200);
      Type(caller, key);
    }
  }
  if (ThroughClientInPane(in.way)) {
    // The listener stays for the next caller; the visit is over when its child is gone.
    std::string children =
        "/proc/" + std::to_string(helper) + "/task/" + std::to_string(helper) + "/children";
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(children).empty(); }, 10000));
  } else {
    EXPECT_TRUE(WaitUntil(
        [&] {
          Pump(caller, 20);
          return !DoorWindowOpen();
        },
        10000));
    Pump(caller, 50);
    // What the BBS draws on row 25 next lands there, in its own colours.
    Show(caller.terminal, "\x1b[25;1HBBS");
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(caller.terminal.vt), VTermPos{24, 0}, &cell);
    EXPECT_EQ(cell.chars[0], U'B');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  }
  std::string player = ReadFileBytes(dir + "/n/PLAYER.DAT");
  ASSERT_EQ(player.size(), playerBefore.size());
  std::string expected = playerBefore;
  expected[kGold] = 35;     // 45 gold less the drink's 10
  expected[kDefense] = 18;  // 12 and twice the level
  EXPECT_TRUE(player == expected);
  EXPECT_EQ(Lines(ReadFileBytes(dir + "/n/INFO.1")).size(), 14u);
  EXPECT_EQ(ReadFileBytes(dir + "/n/VELKAR.ERR"), "");
  if (caller.telnet != nullptr) telnet_free(caller.telnet);
  if (caller.terminal.vt != nullptr) vterm_free(caller.terminal.vt);
  if (caller.descriptor >= 0) close(caller.descriptor);
  Stop(helper);
  CommandOutput(tmux + " kill-server 2>/dev/null");
}

INSTANTIATE_TEST_SUITE_P(Ways, RealCallers,
                         ::testing::Values(WayIn{"SocketDoor", Way::SocketDoor, "cp437"},
                                           WayIn{"NullModem", Way::NullModem, "utf8"},
                                           WayIn{"Telnetd", Way::Telnetd, "utf8"},
                                           WayIn{"TelnetToSocket", Way::TelnetToSocket, "utf8"},
                                           WayIn{"RawTcp", Way::RawTcp, "utf8"}),
                         [](const ::testing::TestParamInfo<WayIn>& test) {
                           return std::string(test.param.name);
                         });

}  // namespace
