// A piece of a test run in a forked child, so that one that hangs is ended
// and reported instead of hanging the test: the child's report (a line of
// text the piece returns) comes back through a pipe; a child that has not
// ended within the bound is killed, and the report says so. The bound is a
// failure detector, generous, never a timing claim.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <string>

struct TChildReport {
  bool Ended = false;  // within the bound, by itself
  int Status = -1;     // waitpid's
  std::string Text;    // what the piece returned, or its exception's text
};

inline TChildReport RunBounded(const std::function<std::string()>& Piece, int Seconds = 30) {
  int Pipe[2];
  TChildReport R;
  if (::pipe2(Pipe, O_CLOEXEC) != 0) return R;
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::close(Pipe[0]);
    std::string Text;
    try {
      Text = Piece();
    } catch (const std::exception& E) {
      Text = std::string("exception: ") + E.what();
    }
    for (std::size_t Done = 0; Done < Text.size();) {
      const ssize_t N = ::write(Pipe[1], Text.data() + Done, Text.size() - Done);
      if (N <= 0) break;
      Done += static_cast<std::size_t>(N);
    }
    ::_exit(0);
  }
  ::close(Pipe[1]);
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    pollfd P{Pipe[0], POLLIN, 0};
    if (Left.count() <= 0 || ::poll(&P, 1, static_cast<int>(Left.count())) == 0) break;
    char Buffer[4096];
    const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      R.Ended = true;
      break;
    }
    R.Text.append(Buffer, static_cast<std::size_t>(N));
  }
  ::close(Pipe[0]);
  if (!R.Ended) ::kill(Child, SIGKILL);
  ::waitpid(Child, &R.Status, 0);
  if (!R.Ended) R.Text = "hung (killed after " + std::to_string(Seconds) + " s); said so far: " + R.Text;
  return R;
}
