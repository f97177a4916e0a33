// Runs a measurement in a child process of its own: a fresh GL driver and window system, as a user's start has, and
// a peak resident size of that measurement alone (the child's, read from wait4 when it ends).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace bench {

// Runs `play` in a child process, which writes one trivially copyable `Out` to the descriptor it is given before it
// ends, and gives what the child wrote; nothing when no pipe could be made or the child wrote no whole result. Where
// `peakResidentMegabytes` is given, it gets the peak resident memory of the child from its fork to its end (which
// counts what it shared with this process when forked). Fork before this process makes any GL context: a driver's
// threads do not survive a fork.
template <typename Out, typename Play>
std::optional<Out> ResultOfChild(Play play, double* peakResidentMegabytes = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    play(fds[1]);
    ::_exit(0);  // no exit handlers: they belong to the parent
  }
  ::close(fds[1]);
  Out result{};
  auto* bytes = reinterpret_cast<char*>(&result);
  size_t got = 0;
  while (child > 0 && got < sizeof result) {
    const ssize_t n = ::read(fds[0], bytes + got, sizeof result - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  struct rusage usage {};
  if (child > 0) ::wait4(child, nullptr, 0, &usage);
  if (peakResidentMegabytes != nullptr) *peakResidentMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (got != sizeof result) return std::nullopt;
  return result;
}

}  // namespace bench
