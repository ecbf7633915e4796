#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/instancelock.h"
#include "app/runbot.h"
#include "app/statusfile.h"

namespace tumbler::testing {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InstanceLock, OneHolderPerFolderUntilItLetsGo) {
  QTemporaryDir dir;
  const fs::path folder = fs::path(dir.path().toStdString()) / "config" / "Kiv";
  std::int64_t holder = -1;
  std::optional<TInstanceLock> first = TInstanceLock::Acquire(folder, holder);
  ASSERT_TRUE(first);
  EXPECT_EQ(holder, 0);
  EXPECT_EQ(Slurp(TInstanceLock::FileIn(folder)), std::to_string(::getpid()) + "\n");

  EXPECT_FALSE(TInstanceLock::Acquire(folder, holder));
  EXPECT_EQ(holder, ::getpid());

  first.reset();
  EXPECT_TRUE(TInstanceLock::Acquire(folder, holder));
}

// The second bot is refused before it writes anything, naming the first.
TEST(InstanceLock, ASecondBotOfTheSameSettingsDoesNotStart) {
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  const TStatusFile status(TStatusFile::DefaultPath());
  TStatusRecord running;
  running.pid = ::getpid();
  running.snapshot.state = "connected";
  status.Write(running);
  const std::string before = Slurp(status.Path());
  std::int64_t holder = 0;
  const auto lock = TInstanceLock::Acquire(root / "config" / "Kiv", holder);
  ASSERT_TRUE(lock);

  const fs::path said = root / "stderr";
  const pid_t child = ::fork();
  if (child == 0) {
    // A bot that starts would run on; the alarm ends it as a failure.
    ::alarm(10);
    const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    char name[] = "tumblerd";
    char *argv[] = {name, nullptr};
    ::_exit(RunBot(1, argv, true, nullptr));
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(WIFEXITED(wstatus)) << "the second bot ran";
  EXPECT_EQ(WEXITSTATUS(wstatus), 1);
  EXPECT_NE(Slurp(said).find("a bot already runs with the settings in " + (root / "config" / "Kiv").string() +
                             " (process " + std::to_string(::getpid()) + ")"),
            std::string::npos)
      << Slurp(said);
  EXPECT_EQ(Slurp(status.Path()), before);
}

}  // namespace
}  // namespace tumbler::testing
