// SPDX-License-Identifier: MIT
#include "testing/syslog_capture.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace hestra {

// Catches what the process sends to syslog by giving the calling thread a mount namespace with its
// own /dev, where a datagram socket is bound at /dev/log. StartSyslogCapture builds this step by
// step and undoes it through StopSyslogCapture if a step fails, leaving the reason in whyNot.
// WaitForSyslogLines then drains the socket into received and picks the hestra messages out into
// lines. StopSyslogCapture returns to the first namespace and removes the temporary directory.
static bool Failed(SyslogCapture& capture, const std::string& step) {
  // The error text is taken before the cleanup, whose own calls may change errno.
  capture.whyNot = step + ": " + std::strerror(errno);
  StopSyslogCapture(capture);
  return false;
}

// Every entry of the machine's /dev, through the bind of it, under the same name in the new one.
static bool LinkDeviceEntries(const std::string& machineDev) {
  DIR* listing = opendir(machineDev.c_str());
  if (listing == nullptr) return false;
  while (struct dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    // The name log is left free, because bind has to create the socket there and fails on a name
    // that exists.
    if (name == "." || name == ".." || name == "log") continue;
    std::string from = machineDev + "/" + name;
    std::string target = from;
    struct stat status {};
    // A symbolic link is copied with its own target text, so a relative one resolves inside the
    // new /dev.
    if (lstat(from.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      char link[4096];
      ssize_t length = readlink(from.c_str(), link, sizeof link - 1);
      if (length < 0) continue;
      // readlink adds no terminating zero, so the length it returns sets the end.
      target.assign(link, static_cast<std::size_t>(length));
    }
    if (symlink(target.c_str(), ("/dev/" + name).c_str()) != 0) {
      closedir(listing);
      return false;
    }
  }
  closedir(listing);
  return true;
}

bool StartSyslogCapture(SyslogCapture& capture) {
  capture = {};
  // Opened before unshare, since this descriptor is the way back for setns.
  capture.originalNamespace = open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (capture.originalNamespace < 0) return Failed(capture, "open /proc/self/ns/mnt");
  char directory[] = "/tmp/hestra-syslog-XXXXXX";
  if (mkdtemp(directory) == nullptr) return Failed(capture, "mkdtemp");
  capture.directory = directory;
  std::string machineDev = capture.directory + "/dev";
  if (mkdir(machineDev.c_str(), 0755) != 0) return Failed(capture, "mkdir");
  if (unshare(CLONE_NEWNS) != 0) return Failed(capture, "unshare(CLONE_NEWNS)");
  // Without this, the mounts below could propagate to the machine's own namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Failed(capture, "making / private");
  // The bind comes before the tmpfs, which hides the machine's /dev from then on.
  if (mount("/dev", machineDev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return Failed(capture, "binding /dev");
  if (mount("hestra-dev", "/dev", "tmpfs", 0, "mode=755") != 0)
    return Failed(capture, "a tmpfs on /dev");
  if (!LinkDeviceEntries(machineDev)) return Failed(capture, "linking /dev's entries");
  capture.socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (capture.socket < 0) return Failed(capture, "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/dev/log");
  if (bind(capture.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return Failed(capture, "bind /dev/log");
  return true;
}

void StopSyslogCapture(SyslogCapture& capture) {
  if (capture.socket >= 0) close(capture.socket);
  capture.socket = -1;
  if (capture.originalNamespace >= 0) {
    // Going back comes before the removal: in the new namespace the directory's dev is still a
    // mount point and cannot be removed.
    setns(capture.originalNamespace, CLONE_NEWNS);
    close(capture.originalNamespace);
    capture.originalNamespace = -1;
  }
  if (!capture.directory.empty()) {
    std::error_code ignored;
    // The removal is not recursive, so it takes only an empty directory and never reaches into the
    // machine's /dev if the bind is still there.
    std::filesystem::remove(capture.directory + "/dev", ignored);
    std::filesystem::remove(capture.directory, ignored);
    capture.directory.clear();
  }
}

static void Receive(SyslogCapture& capture) {
  char datagram[8192];
  for (;;) {
    // The socket does not block, so an empty queue gives an error other than EINTR and ends the
    // loop.
    ssize_t got = recv(capture.socket, datagram, sizeof datagram, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    capture.received.emplace_back(datagram, static_cast<std::size_t>(got));
  }
}

static void HestraLines(SyslogCapture& capture) {
  // The lines are rebuilt from all datagrams received so far, so repeated calls add no duplicates.
  capture.lines.clear();
  for (const std::string& datagram : capture.received) {
    std::size_t tag = datagram.find(" hestra[");
    std::size_t end = tag == std::string::npos ? tag : datagram.find("]: ", tag);
    // A datagram ending in " hestra[42]: Carrier Lost" gives "Carrier Lost"; the 3 skips "]: ".
    // One without the tag is left out.
    if (end != std::string::npos) capture.lines.push_back(datagram.substr(end + 3));
  }
}

std::size_t WaitForSyslogLines(SyslogCapture& capture, std::size_t atLeast, int timeoutMillis) {
  if (capture.socket < 0) return 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  for (;;) {
    Receive(capture);
    HestraLines(capture);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // Checked after a drain, so even a timeout of 0 picks up what is already waiting. The count
    // returned may be below atLeast when time runs out.
    if (capture.lines.size() >= atLeast || left <= 0) return capture.lines.size();
    pollfd waiting{capture.socket, POLLIN, 0};
    // The result is not needed: after data, a timeout or a signal the loop drains again, and the
    // fixed deadline bounds the whole wait.
    poll(&waiting, 1, static_cast<int>(left));
  }
}

}  // namespace hestra
