/*
 * Runs the installed tumbler program as a child process with a temporary home and checks its exit
 * codes, output and the settings files it leaves. Run gives each child the test's environment
 * minus the XDG and display variables, optionally caps the size of files it may write, feeds
 * standard input and collects both outputs.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>

namespace tumbler {
namespace {

namespace fs = std::filesystem;

// The installed program as a user runs it, with its settings in a
// temporary home.
class CommandLine : public ::testing::Test {
 protected:
  struct TResult {
    int code;  // -1 when killed by a signal
    std::string out, err;
  };
  TResult Run(const QStringList &args, const QByteArray &input = {}, rlim_t fileSizeLimit = RLIM_INFINITY) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    // The modifier runs in the child before the program starts, so the file size limit binds only
    // the program, not the test.
    p.setChildProcessModifier([fileSizeLimit] {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(TUMBLER_EXE, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
  }
  // This is where the program keeps its settings files under the temporary home.
  fs::path Kiv() const { return fs::path(dir.path().toStdString()) / ".config" / "Kiv"; }
  QTemporaryDir dir;
};

TEST_F(CommandLine, help_is_a_subcommand) {
  const TResult r = Run({"help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("tumbler settings set NAME VALUE"), std::string::npos) << r.out;
}

TEST_F(CommandLine, values_that_would_break_a_line_are_refused) {
  const struct {
    QStringList args;
    QByteArray input;
  } cases[] = {
      {{"settings", "set", "RealName", "a\nb"}, {}},
      {{"settings", "set", "PassiveNickName", "not a nick"}, {}},
      {{"keys", "add", "v"}, "x\ry\n"},
      {{"channel", "#c\r\nQUIT"}, {}},
  };
  for (const auto &c : cases) {
    const TResult r = Run(c.args, c.input);
    // Exit code 2 means a refused value, and none of these runs may create either settings file.
    EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString() << ": " << r.err;
  }
  EXPECT_FALSE(fs::exists(Kiv() / "Tumbler.toml"));
  EXPECT_FALSE(fs::exists(Kiv() / "MektraKeys.toml"));
}

// At the file size limit a write fails as an error, leaving no temporary
// file, instead of the process being killed by SIGXFSZ.
TEST_F(CommandLine, file_size_limit_is_an_error_not_a_kill) {
  ASSERT_EQ(Run({"settings", "init"}).code, 0);
  // A 20000-character name cannot fit under an 8192-byte limit, so the write must fail with exit
  // code 1 and the system's "File too large" message.
  const TResult r = Run({"settings", "set", "RealName", QString(20000, 'x')}, {}, 8192);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  // Only settings files and their lock files may remain; any other name would be a temporary file
  // left by the failed write.
  for (const fs::directory_entry &entry : fs::directory_iterator(Kiv())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".toml") || name.ends_with(".toml.lock")) << name;
  }
}

}  // namespace
}  // namespace tumbler
