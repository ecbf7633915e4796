#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/settings.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

// A write stopped by the file size limit is an error like any other: the
// old file stays, and no temporary twin is left beside it. In a child, so
// the limit stays there.
TEST(SettingsWriteFailure, size_limit_leaves_the_file_and_no_temporary) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  TSettingsKey key = *TSettingsStore(root).OpenKey(kTumblerKey, true);
  key.WriteString("RealName", "before");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      key.WriteString("RealName", std::string(8192, 'x'));
    } catch (const ESettingsError &) {
      ::_exit(0);
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TSettingsStore(root).OpenKey(kTumblerKey, false)->ReadString("RealName"), "before");
  for (const fs::directory_entry &entry : fs::directory_iterator(root / "Kiv")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "Tumbler.toml" || name == "Tumbler.toml.lock") << name;
  }
}

}  // namespace
}  // namespace tumbler
