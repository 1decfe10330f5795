// SPDX-License-Identifier: MIT
// Writes a LORD node for the demo and the tests: PLAYER.DAT, INFO.<n> and VELKAR<n>.DAT,
// with the door kit's own record and text code.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "hestra/fixed_text.hpp"
#include "hestra/player.hpp"
#include "platform/files.hpp"
#include "platform/node_lock.hpp"
#include "platform/settings.hpp"
#include "platform/signals.hpp"
#include "player/player_file.hpp"

using namespace hestra;

// Turns the command line into a set of node files that the door can start from. The arguments are
// parsed into one NodePlan, which is then completed with absolute and default paths before the
// directory is made; next the node's lock and the lock on PLAYER.DAT are taken, and only then are
// the files written. The directory has to exist before the locks, because the lock files lie in
// it. Each step prints its own error and reports failure upward, so main only has to stop and exit
// with 1.
static const char kUsage[] =
    "Usage: hestra-mknode DIR [options]\n"
    "Writes a LORD node in DIR (made if missing): PLAYER.DAT, INFO.<n> and VELKAR<n>.DAT.\n"
    "The door then runs with /CP<DIR> /N<n>.\n"
    "\n"
    "  --node N           the node number, 1 to 99 (default 1)\n"
    "  --player PLAYER    one player, saved as the next record: NAME[,FIELD=VALUE]...\n"
    "                     FIELD is a record field (level, gold, bank, hitPoints,\n"
    "                     maxHitPoints, defense, strength, charm, gems, experience,\n"
    "                     turnsLeft, horse, longName, weaponName, weaponNumber, armorName,\n"
    "                     armorNumber, hostInt1..17, hostByte1..18, hostLong1, hostText5,\n"
    "                     hostText25) or hp, maxhp, exp, turns, weapon, armor, long.\n"
    "                     Without --player there is one player, Traveller.\n"
    "  --info-player K    the player INFO.<n> names, counting from 1 (default 1)\n"
    "  --ansi N           INFO line 2, the display level; above 2 is ANSI (default 3)\n"
    "  --fairy            INFO line 4 FAIRY YES (default FAIRY NO)\n"
    "  --time N           INFO line 5, the minutes left (default 30)\n"
    "  --port N           INFO line 9, the serial port; 0 runs locally (default 0)\n"
    "  --baud N           INFO line 10 (default 0)\n"
    "  --locked-baud N    INFO line 11 (default 0)\n"
    "  --driver TEXT      INFO line 12; a text holding FOSSIL picks the FOSSIL driver\n"
    "                     (default UART)\n"
    "  --lord-dir TEXT    VELKAR line 1, LORD's directory (default DIR with a backslash;\n"
    "                     at most 30 characters, so a long DIR needs a drive such as\n"
    "                     D:\\ with HESTRA_DRIVE_D naming DIR, for the door too)\n"
    "  --kit-dir TEXT     VELKAR line 2, the kit's directory (default: as line 1)\n"
    "  --irq N            VELKAR line 7, the serial interrupt line (default 0)\n"
    "  --kit-marker       also write VELKAR1.DAT in the kit's directory, so that the\n"
    "                     error log VELKAR.ERR goes there\n"
    "  --help             this text\n"
    "\n"
    "Exits 1 at once, naming the file, when an option is wrong or a file cannot be\n"
    "written; nothing is written outside DIR and the kit's directory.\n";

// Filled by ParseArguments and completed by MakeDirectory, which WriteNode relies on. Values that
// are only copied into a text file are kept as text, already checked; node and infoPlayer stay
// numbers because they are used for file names, comparison and indexing.
struct NodePlan {
  std::string directory;
  long long node = 1;
  std::vector<PlayerRecord> players;
  // Counts from 1 here, while the first line of INFO.<n> counts from 0, so WriteNode subtracts
  // one.
  long long infoPlayer = 1;
  std::string ansi = "3";
  bool fairy = false;
  std::string minutes = "30";
  std::string port = "0";
  std::string baud = "0";
  std::string lockedBaud = "0";
  std::string driver = "UART";
  // Empty means the option was not given; MakeDirectory then puts in the node's directory with a
  // backslash at its end. An empty kitDir in turn takes the value of lordDir.
  std::string lordDir;
  std::string kitDir;
  std::string irq = "0";
  bool kitMarker = false;
  std::string kitHostDir;  // where the marker goes, as a Linux path
};

// Returns false every time, so that a check can print its message and give up in one return
// statement.
static bool Fail(const std::string& message) {
  std::fprintf(stderr, "hestra-mknode: %s\n", message.c_str());
  return false;
}

// The same for functions that return a status: 1 is the error value of ParseArguments.
static int Refuse(const std::string& message) {
  Fail(message);
  return 1;
}

static bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return UpperCase(a) == UpperCase(b);
}

// The whole text must be a number: "12x" stops before the end, and a leading blank or plus sign is
// not accepted by from_chars. A number too large for long long is reported as an error rather than
// wrapped. When the number is only out of range, value has already been changed, so callers must
// not use it after false.
static bool WholeNumber(std::string_view text, long long low, long long high, long long& value) {
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty() && value >= low && value <= high;
}

// Sets the one field whose name is asked for; walks the record's own field list.
struct FieldSetter {
  std::string_view field;
  std::string_view value;
  // Tells an unknown field name from a known field with a bad value: the first leaves this false,
  // the second sets it and fills error.
  bool matched = false;
  std::string error;

  template <std::size_t Width>
  void Text(const char* name, FixedText<Width>& text) {
    if (!SameIgnoringCase(name, field)) return;
    matched = true;
    text = value;
  }
  void Int16(const char* name, std::int16_t& number) { Number(name, number, -32768, 32767); }
  void Int32(const char* name, std::int32_t& number) {
    Number(name, number, std::numeric_limits<std::int32_t>::min(),
           std::numeric_limits<std::int32_t>::max());
  }
  // The record keeps a byte field in a 16-bit number, so the range 0 to 255 has to be enforced
  // here.
  void Byte(const char* name, std::int16_t& number) { Number(name, number, 0, 255); }

  // Called for the numeric fields the walk passes, and does nothing unless the name is the one
  // asked for. A refused value leaves the number in the record as it was and only sets error,
  // which ParsePlayer reads after the walk.
  template <typename T>
  void Number(const char* name, T& number, long long low, long long high) {
    if (!SameIgnoringCase(name, field)) return;
    matched = true;
    long long parsed = 0;
    if (!WholeNumber(value, low, high, parsed)) {
      error = std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + std::string(value) + "\"";
      return;
    }
    // The limits passed in lie within T, so the cast cannot change the value.
    number = static_cast<T>(parsed);
  }
};

// A name that is not in the table is returned as it came, and the walk then decides whether it is
// a field. The result may point into the caller's text, so that text must outlive it.
static std::string_view FieldOfShortName(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kShortNames[] = {
      {"hp", "hitPoints"},     {"maxhp", "maxHitPoints"}, {"exp", "experience"},
      {"turns", "turnsLeft"},  {"weapon", "weaponName"},  {"armor", "armorName"},
      {"armour", "armorName"}, {"long", "longName"},
  };
  for (const auto& [shortName, field] : kShortNames) {
    if (SameIgnoringCase(shortName, name)) return field;
  }
  return name;
}

// These are the values a player keeps for the fields that the --player text does not set. The name
// also becomes the long name.
static PlayerRecord NewPlayer(std::string_view name) {
  PlayerRecord player;
  player.name = name;
  player.longName = name;
  player.level = 1;
  player.hitPoints = 20;
  player.maxHitPoints = 20;
  player.strength = 10;
  player.defense = 1;
  player.weaponName = "Stick";
  player.weaponNumber = 1;
  player.armorName = "Coat";
  player.armorNumber = 1;
  player.turnsLeft = 20;
  return player;
}

// Takes "Ann,hp=35,level=2" apart from the left: the name up to the first comma, then one
// FIELD=VALUE for each pass. hp becomes hitPoints and the walk stores 35, then level is set to 2.
// A comma always separates, so no value can contain one.
static bool ParsePlayer(std::string_view description, PlayerRecord& player) {
  std::size_t comma = description.find(',');
  std::string name = TrimBlanks(description.substr(0, comma));
  if (name.empty())
    return Fail("a --player needs a name first: \"" + std::string(description) + "\"");
  player = NewPlayer(name);
  // The comma found last tells whether another item follows. A comma at the very end leaves an
  // empty item, which is refused for want of an equals sign.
  while (comma != std::string_view::npos) {
    description.remove_prefix(comma + 1);
    comma = description.find(',');
    std::string_view item = description.substr(0, comma);
    // Only the first equals sign divides, so a text value may contain others. Blanks are trimmed
    // from the field name but not from the value: "level= 2" is refused as a number.
    std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      return Fail("\"" + std::string(item) + "\" in --player is not FIELD=VALUE");
    }
    std::string fieldName = TrimBlanks(item.substr(0, equals));
    FieldSetter setter;
    setter.field = FieldOfShortName(fieldName);
    setter.value = item.substr(equals + 1);
    // The name is set here rather than by the walk. longName keeps the name given first, unless it
    // is set by its own field.
    if (SameIgnoringCase(fieldName, "name")) {
      player.name = setter.value;
      continue;
    }
    WalkPlayerData(setter, player);
    // Tested before error, since error can only be filled once a field has matched.
    if (!setter.matched) return Fail("a player has no field \"" + fieldName + "\"");
    if (!setter.error.empty()) return Fail(setter.error);
  }
  return true;
}

static bool NumberOption(std::string_view option, std::string_view text, long long low,
                         long long high, long long& value) {
  if (WholeNumber(text, low, high, value)) return true;
  return Fail(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + std::string(text) + "\"");
}

// The line is written afresh from the parsed number, so "007" goes into the file as "7". On
// failure the line keeps its earlier value.
static bool NumberLine(std::string_view option, std::string_view text, long long low,
                       long long high, std::string& line) {
  long long value = 0;
  if (!NumberOption(option, text, low, high, value)) return false;
  line = std::to_string(value);
  return true;
}

// 0 to go on, 1 for an error, 2 when the usage was asked for.
static int ParseArguments(const std::vector<std::string>& arguments, NodePlan& plan) {
  // Walks by index because an option that takes a value moves at forward by itself. An option
  // given twice keeps its last value, except --player, which adds a record each time.
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (argument == "--help" || argument == "-h") return 2;
    // A new option without a value has to be named here as well, or it would swallow the argument
    // after it.
    bool takesValue = argument != "--fairy" && argument != "--kit-marker";
    if (argument.rfind("--", 0) != 0) {
      if (!plan.directory.empty()) return Refuse("one directory only: \"" + argument + "\"");
      plan.directory = argument;
      continue;
    }
    if (takesValue && at + 1 >= arguments.size()) return Refuse(argument + " needs a value");
    // The next argument is taken whatever it looks like, so a negative number such as --time -5
    // works, and a --help in that place is a value, not a request.
    std::string value = takesValue ? arguments[++at] : std::string();
    bool fine = true;
    if (argument == "--node") {
      fine = NumberOption(argument, value, 1, 99, plan.node);
    } else if (argument == "--player") {
      // The record is added first and then filled in place. If parsing fails it stays in the plan,
      // which does no harm because the caller stops on the error.
      plan.players.emplace_back();
      fine = ParsePlayer(value, plan.players.back());
    } else if (argument == "--info-player") {
      fine = NumberOption(argument, value, 1, 32767, plan.infoPlayer);
    } else if (argument == "--ansi") {
      fine = NumberLine(argument, value, -32768, 32767, plan.ansi);
    } else if (argument == "--fairy") {
      plan.fairy = true;
    } else if (argument == "--time") {
      fine = NumberLine(argument, value, -32768, 32767, plan.minutes);
    } else if (argument == "--port") {
      fine = NumberLine(argument, value, 0, 32767, plan.port);
    } else if (argument == "--baud") {
      fine = NumberLine(argument, value, 0, std::numeric_limits<std::int32_t>::max(), plan.baud);
    } else if (argument == "--locked-baud") {
      fine =
          NumberLine(argument, value, 0, std::numeric_limits<std::int32_t>::max(), plan.lockedBaud);
    } else if (argument == "--driver") {
      plan.driver = value;
    } else if (argument == "--lord-dir") {
      plan.lordDir = value;
    } else if (argument == "--kit-dir") {
      plan.kitDir = value;
    } else if (argument == "--irq") {
      fine = NumberLine(argument, value, -32768, 32767, plan.irq);
    } else if (argument == "--kit-marker") {
      plan.kitMarker = true;
    } else {
      fine = Fail("unknown option " + argument + " (see --help)");
    }
    if (!fine) return 1;
  }
  if (plan.directory.empty()) return Refuse("no directory given (see --help)");
  // These checks wait until all arguments are read, as --info-player may stand before the players
  // it counts. The default player comes first, so that the default K of 1 has someone to name.
  if (plan.players.empty()) plan.players.push_back(NewPlayer("Traveller"));
  if (plan.infoPlayer > static_cast<long long>(plan.players.size())) {
    return Refuse("--info-player " + std::to_string(plan.infoPlayer) + " but only " +
                  std::to_string(plan.players.size()) + " players");
  }
  return 0;
}

// Turns the kit's directory, written with a DOS drive or backslashes, into a Linux path. An empty
// result becomes ".", because the marker's path is made by adding "/VELKAR1.DAT", which would
// otherwise name a file in the root directory.
static bool KitDirectory(const NodePlan& plan, std::string& kitDir) {
  if (HostPath(plan.kitDir, kitDir) != 0) {
    return Fail("--kit-dir " + plan.kitDir + " names a drive that no HESTRA_DRIVE_ variable maps");
  }
  if (kitDir.empty()) kitDir = ".";
  return true;
}

// Checked before anything is made, so that a refused node leaves nothing behind.
static bool MakeDirectory(NodePlan& plan) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(plan.directory, error);
  if (error) return Fail("cannot make the directory " + plan.directory + ": " + error.message());
  // The directory is created by the path as given, while the files use the normalised one.
  // Normalising removes ".." by text alone, so the two can differ after a symbolic link; the
  // is_directory check on the normalised path below notices when that path is not there.
  std::string made = plan.directory;
  plan.directory = absolute.lexically_normal().string();
  // "/tmp/node/" keeps its slash through the normalising and loses it here; the root alone stays
  // "/".
  if (plan.directory.size() > 1 && plan.directory.back() == '/') plan.directory.pop_back();
  if (plan.directory.find('\\') != std::string::npos ||
      plan.directory != TrimBlanks(plan.directory)) {
    return Fail("the directory's path must hold no backslash and no blanks around it");
  }
  if (plan.lordDir.empty()) {
    plan.lordDir = plan.directory + "\\";
    // The limit is 30 characters plus the closing backslash: a path of 30 gives 31 and passes, one
    // of 31 gives 32 and is refused.
    if (plan.lordDir.size() > 31) {
      return Fail(plan.directory + " is longer than the 30 characters LORD's node file holds; " +
                  "use a shorter one, or a drive: HESTRA_DRIVE_D=" + plan.directory +
                  " and --lord-dir 'D:\\'");
    }
  }
  // Has to follow the default for lordDir, which it copies.
  if (plan.kitDir.empty()) plan.kitDir = plan.lordDir;
  // The drive is looked up before create_directories, so an unmapped one is refused while nothing
  // has been made yet.
  if (plan.kitMarker && !KitDirectory(plan, plan.kitHostDir)) return false;
  std::filesystem::create_directories(made, error);
  if (error) return Fail("cannot make the directory " + plan.directory + ": " + error.message());
  if (!std::filesystem::is_directory(plan.directory, error)) {
    return Fail("cannot make the directory " + plan.directory + ": it is not a directory");
  }
  return true;
}

// Plain system calls rather than the door's file services: a tool reports a failure at
// once, names the file and leaves no error log behind, where the door retries and logs.
static bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  // A device is refused before it is opened: opening a serial port or a watchdog acts.
  struct stat status {};
  // Links and FIFOs pass this test on purpose, since the open below answers them with errors of
  // their own. A path that does not exist passes too and is created.
  if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode) &&
      !S_ISFIFO(status.st_mode)) {
    return Fail("cannot write " + path + ": it is not a regular file");
  }
  // Not through a planted link; O_NONBLOCK keeps a FIFO from holding the open.
  int descriptor =
      open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    // Saved at once, because building the message may change errno.
    int reason = errno;
    if (reason == ELOOP) return Fail("cannot write " + path + ": it is a symbolic link");
    // A FIFO without a reader.
    if (reason == ENXIO) return Fail("cannot write " + path + ": it is not a regular file");
    return Fail("cannot write " + path + ": " + std::strerror(reason));
  }
  // Asks the open descriptor, not the path, which may name something else since lstat. A FIFO that
  // has a reader opens without an error and is refused here.
  bool fine = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  if (!fine) {
    close(descriptor);
    return Fail("cannot write " + path + ": it is not a regular file");
  }
  // Emptied only after the check and not by a flag of the open, so nothing is cut before it is
  // known to be a regular file.
  fine = ftruncate(descriptor, 0) == 0;
  // One write may take only part of the bytes, so the rest is offered again until none is left. An
  // interrupted call is simply repeated.
  while (fine && !bytes.empty()) {
    ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, and the message needs one.
    if (written == 0) errno = EIO;
    fine = written > 0;
    if (fine) bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Kept before close can overwrite it. An error from close itself counts only if all went well
  // until then, so the first failure is the one reported.
  int reason = errno;
  if (close(descriptor) != 0 && fine) {
    fine = false;
    reason = errno;
  }
  if (!fine) return Fail("cannot write " + path + ": " + std::strerror(reason));
  return true;
}

// Every line gets a carriage return and a line feed, the last one too. An empty string becomes a
// blank line, which keeps the lines after it in their places.
static std::string TextLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Each record is its key followed by its data, in the order of the --player options. That order
// makes a player's index in the list the record number that INFO.<n> gives.
static std::string PlayerFileBytes(std::vector<PlayerRecord>& players) {
  std::string bytes;
  for (PlayerRecord& player : players) bytes += EncodePlayerKey(player) + EncodePlayerData(player);
  return bytes;
}

static bool WriteKitMarker(const std::string& kitDir) {
  std::error_code error;
  std::filesystem::create_directories(kitDir, error);
  if (error) return Fail("cannot make the kit's directory " + kitDir + ": " + error.message());
  // Node 1's configuration file has the marker's name: in its own directory it is the marker.
  // The door looks for it as for any of its files, whatever the case of its name.
  std::string marker = kitDir + "/VELKAR1.DAT";
  // An existing file is left untouched. For node 1 with the kit in the same directory, this is the
  // configuration WriteNode has just written, and writing the marker would empty it.
  if (HostFileExists(marker)) return true;
  return WriteWholeFile(marker, "");
}

static bool WriteNode(NodePlan& plan) {
  std::string node = std::to_string(plan.node);
  // ParseArguments has made sure that infoPlayer lies between 1 and the number of players, so the
  // index is in range.
  const PlayerRecord& named = plan.players[static_cast<std::size_t>(plan.infoPlayer - 1)];
  std::vector<std::string> info = {std::to_string(plan.infoPlayer - 1),
                                   plan.ansi,
                                   "0",
                                   plan.fairy ? "FAIRY YES" : "FAIRY NO",
                                   plan.minutes,
                                   named.name.Trimmed(),
                                   "0",
                                   "0",
                                   plan.port,
                                   plan.baud,
                                   plan.lockedBaud,
                                   plan.driver,
                                   "0",
                                   "0"};
  return WriteWholeFile(plan.directory + "/PLAYER.DAT", PlayerFileBytes(plan.players)) &&
         WriteWholeFile(plan.directory + "/INFO." + node, TextLines(info)) &&
         WriteWholeFile(plan.directory + "/VELKAR" + node + ".DAT",
                        TextLines({plan.lordDir, plan.kitDir, "", "", "", "", plan.irq})) &&
         (!plan.kitMarker || WriteKitMarker(plan.kitHostDir));
}

// Why a lock file was refused, in the words of the other files' refusals.
static std::string LockRefusal(const std::string& path) {
  // Looks at the path again after the refusal, only to word the message. lstat does not follow a
  // link, so a link is reported as itself and not as its target.
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return ": it cannot be opened";
  if (S_ISLNK(status.st_mode)) return ": it is a symbolic link";
  if (S_ISREG(status.st_mode) && status.st_nlink > 1) {
    return ": it has a second name (a hard link)";
  }
  return ": it is not a regular file";
}

// False, the refusal said, unless the lock is had (or none can be had here).
static bool Locked(LockResult result, const std::string& what, const std::string& object,
                   const std::string& lockFile, const std::string& directory) {
  switch (result) {
    case LockResult::InUse:
      Fail(what + " in " + directory + " is in use by a running door; nothing written");
      return false;
    case LockResult::Refused:
      Fail("cannot lock " + object + ": " + lockFile + LockRefusal(lockFile));
      return false;
    case LockResult::Failed:
      // The reason is read from the shared hostFailure, so no other file call should come between
      // the lock attempt and this message.
      Fail("cannot lock " + object + ": " + HostFailureText(hostFailure.errorNumber) + " (in " +
           directory + "); nothing written");
      return false;
    case LockResult::Held:
    // Where no lock can be had, the tool goes on and writes without one.
    case LockResult::Unavailable:
      break;
  }
  return true;
}

int main(int argc, char** argv) {
  // The program's name is skipped, and an argc of 0 gives an empty list instead of reading past
  // argv.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A file-size limit then shows as a failed write with its path, not as a killed process.
  IgnoreFileSizeSignal();
  ReadSettings();
  NodePlan plan;
  int parsed = ParseArguments(arguments, plan);
  // Help that was asked for goes to standard output and exits with 0, while errors go to standard
  // error and exit with 1.
  if (parsed == 2) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed != 0 || !MakeDirectory(plan)) return 1;
  // Held while the files are written, which are rewritten in place: a door that reaches the
  // lock meanwhile finds the node in use, but one that reads VELKAR<n>.DAT or INFO.<n> (it
  // reads both before it acts on the lock) while they are rewritten may end with its message
  // for an invalid file instead. Either way it writes none of the node's files.
  std::string lockFile = plan.directory + "/VELKAR" + std::to_string(plan.node) + ".LCK";
  if (!Locked(TakeNodeLock(lockFile), "node " + std::to_string(plan.node), "the node", lockFile,
              plan.directory))
    return 1;
  // Every door of the directory, on any node, holds this one shared: PLAYER.DAT is rewritten
  // only once none runs, and a door that starts meanwhile waits for it as for a busy file.
  std::string playerLock = plan.directory + "/VELKAR.LCK";
  if (!Locked(TakePlayerFileLock(playerLock, LockHold::Exclusive), "PLAYER.DAT", "PLAYER.DAT",
              playerLock, plan.directory))
    return 1;
  if (!WriteNode(plan)) return 1;
  return 0;
}
