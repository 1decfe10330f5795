// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hestra/files.hpp"
#include "platform/dos_paths.hpp"
#include "platform/error_numbers.hpp"

namespace hestra {

// Every descriptor the kit has open, so that the end can close what a failure left open.
struct OpenHostFiles {
  std::vector<int> descriptors;
};

extern OpenHostFiles& openHostFiles;
void ResetOpenHostFiles();

// What the door knows of a file system by its type: a local disk's, whose cached pages are
// the file and whose flock is no POSIX lock; or a network one (FUSE, NFS) whose flock may be
// carried between machines as POSIX locks.
enum class FileSystemCare : std::uint8_t { LocalDisk, FlockMayBePosix };

// Nothing for a type the door does not know, which it treats as a network one.
std::optional<FileSystemCare> CareFor(std::uint32_t fileSystemType);
bool LocalFileSystem(std::uint32_t fileSystemType);
// The same for the file system of an open file, asked once a run for each file system.
bool OnLocalFileSystem(int descriptor, const struct stat& file);

struct FileSystemKind {
  std::uint64_t device = 0;
  bool local = false;
  std::optional<FileSystemCare> care;     // nothing: a type not known, or not told
  std::optional<bool> flockAsPosixLocks;  // probed at the first open that needs it
};

// The run's record of the file system of an open file, its type asked at the first.
FileSystemKind& FileSystemKindOf(int descriptor, const struct stat& file);

extern std::vector<FileSystemKind>& fileSystemKinds;

// The last failure a file operation returned, in the system's words, for the sysop's log.
struct HostFailure {
  std::int16_t errorNumber = 0;
  std::string fileName;  // the last part of the Linux path
  std::string call;      // the system call that failed; empty when the file was refused
  int error = 0;         // its errno
  std::string reason;    // strerror's text, or why the file was refused
};

extern HostFailure& hostFailure;
void ResetHostFailure();
// The failure of a system call on the file or directory at path, as that error number.
void NoteHostFailure(std::int16_t errorNumber, const char* call, const std::string& path,
                     int error);
// A failure that is no system call's: its reason stands in place of the call's words.
void NoteHostFailure(std::int16_t errorNumber, const std::string& path, std::string reason);

// With stdio closed by the BBS, a file must not become the caller's line or the console: a
// descriptor 0-2 is moved above them (and closed). The descriptor to use, or -1 with errno.
int MoveAboveStandardDescriptors(int descriptor);
// "PLAYER.DAT: fdatasync: Input/output error" when the last failure was this number's, or
// "PLAYER.DAT: not a regular file" for a file refused; else empty.
std::string HostFailureText(std::int16_t errorNumber);

// Text lines longer than this are cut: a file without line ends cannot fill the memory.
constexpr std::size_t kLongestLine = 8192;

enum class HostAccess : std::uint8_t {
  Read,          // read only; the file must exist
  Write,         // a new file in place of any entry of that name
  Append,        // created if missing; every write goes to the end
  ReadWrite,     // created if missing; records read and written in place
  ReadOrCreate,  // read only; a missing file is created empty
};

// Opens without denying anything to others and holds no lock (a flock holder is found with a
// shared probe, released at once). A file that
// another holds whole with a conflicting lock is busy (70): for an open that writes any fcntl or
// OFD lock over the whole file, for a read-only open such a write lock; and either way LOCK_EX.
// Every access but Read refuses to follow a link; anything but a regular file is refused (57).
// Returns 0 or an error number.
// How the last name of a path is found: in any case, as DOS programs name files, or as
// written, for a name the door gives itself (no listing of a crowded directory).
enum class NameLookup : std::uint8_t { AnyCase, AsWritten };
std::int16_t OpenHostFile(std::string_view dosPath, HostAccess access, HostFile& file,
                          NameLookup lookup = NameLookup::AnyCase);
// Gives the file the permission bits of the model, and its group where the door may, through
// the open files, never their names.
std::int16_t MatchHostFileMode(HostFile& file, const HostFile& model);
void CloseHostFile(HostFile& file);
void CloseAllHostFiles();

// Text lines: CR LF, a lone CR and a lone LF all end a line; byte 26 ends the file.
// ReadHostLine returns 62 past the last line.
std::int16_t ReadHostLine(HostFile& file, std::string& line);
bool HostEndOfText(HostFile& file);
std::int16_t WriteHostBytes(HostFile& file, std::string_view bytes);
// What a line appended to the file needs before it so that it starts a line of its own: "" when
// the file is empty or ends with LF (or cannot be read), "\n" after a lone CR, else CR LF.
std::string HostLineStart(const HostFile& file);

// Records: bytes at an offset. A read past the end gives fewer bytes, or none. Bytes that
// another holds a conflicting lock on are busy (70).
std::int16_t ReadHostAt(HostFile& file, std::int64_t offset, std::size_t length,
                        std::string& bytes);
std::int16_t WriteHostAt(HostFile& file, std::int64_t offset, std::string_view bytes);
// Where another program has renamed a new file over the open one, opens that one in its place
// (WriteHostAt does so first): 0, or 57 with the reason noted.
std::int16_t FollowReplacement(HostFile& file);
// Whether the file's name still holds the open file, once bytes are written and synced: a file
// renamed over it between the look and the write took them with the old one. 0 with `named`,
// or 57 where the disk cannot say, the reason noted.
std::int16_t HostFileStillNamed(HostFile& file, bool& named);
std::int16_t HostFileLength(HostFile& file, std::int64_t& length);
// Puts the file on the disk before it replaces another one; SyncHostData its bytes only.
std::int16_t SyncHostFile(HostFile& file);
std::int16_t SyncHostData(HostFile& file);

// Whether the file or directory may be written, asked without opening it: an open to write
// would wait for a peer's read lock. 0, 70 where it may not (no permission, immutable, a
// read-only file system), or another error number, the reason noted.
std::int16_t HostWritable(std::string_view dosPath);
std::int16_t DeleteHostFile(std::string_view dosPath);
// A name the door itself gave is on the disk as it is written: only its directory is looked
// up, never the name in a listing. A file already gone is no failure.
std::int16_t DeleteOwnHostFile(std::string_view dosPath);
// A rename that was made but whose directory could not then be synced: the new entry is in
// place and may not yet be on the disk. "lord: Input/output error", or empty.
struct UnsyncedRename {
  std::string reason;
};

extern UnsyncedRename& unsyncedRename;
void ResetUnsyncedRename();

// Replaces "to" atomically when it exists: no moment without a file of that name. The
// directory is synced after it; a failure of that sync is no failure of the rename, which is
// made, and is kept in unsyncedRename.
std::int16_t RenameHostFile(std::string_view fromDosPath, std::string_view toDosPath);
std::int16_t ChangeHostDirectory(std::string_view dosPath);

}  // namespace hestra
