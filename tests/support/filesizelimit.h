#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace tumbler::testing {

// Runs body in a child process under a file size limit of bytes, with
// SIGXFSZ ignored so that a write past the limit fails (EFBIG) instead of
// ending the process. A child, so that the limit stays there. Succeeds when
// body returned true and the child was not killed.
inline ::testing::AssertionResult HoldsUnderFileSizeLimit(rlim_t bytes, const std::function<bool()> &body) {
  const pid_t child = ::fork();
  if (child < 0) return ::testing::AssertionFailure() << "fork failed";
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body() ? 0 : 3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
  if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "killed by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) != 0) return ::testing::AssertionFailure() << "exited with " << WEXITSTATUS(status);
  return ::testing::AssertionSuccess();
}

}  // namespace tumbler::testing
