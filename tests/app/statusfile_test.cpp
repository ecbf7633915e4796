/*
 * Tests the bot's status file and the status command that reads it, each against a fresh temporary
 * folder. The fixture builds the file's path inside that folder and fills a record for the running
 * test process. It also runs the status command at a fixed clock, so the uptime text is
 * predictable. Each test writes a record or leaves none, then checks what Read returns and the
 * text and exit code the command gives: 0 when connected, 3 when running but not connected, 4 when
 * not running and 1 on error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/statusfile.h"

namespace tumbler::testing {
namespace {

namespace fs = std::filesystem;

class StatusFile : public ::testing::Test {
 protected:
  // The path sits two folders below the temporary folder, so Write must create state/tumbler
  // itself; dir is declared before file, so its path exists when file is built.
  StatusFile() : file(fs::path(dir.path().toStdString()) / "state" / "tumbler" / "status") {}

  TStatusRecord Running(const std::string &state) {
    TStatusRecord r;
    r.pid = ::getpid();
    // This is the start mark of this very process, so the record matches a live process unless a
    // test edits pid or processStart.
    r.processStart = TStatusFile::ProcessStart(r.pid);
    r.started = 1000;
    r.snapshot.state = state;
    r.snapshot.server = "127.0.0.1:6667";
    r.snapshot.nick = "Bot-off";
    r.snapshot.channels = {"#mechbay_4", "#lobby"};
    r.snapshot.queue = 3;
    r.snapshot.lastError = "connection failed: Connection refused";
    return r;
  }
  int Status(std::string &text) {
    std::ostringstream out, err;
    // Now is 1000 + 3*3600 + 62 = 11862 and Running sets started to 1000, so uptime is 10862 s,
    // shown as "3 h 1 min 2 s". Output and errors are joined so a test can search both.
    const int code = RunStatusCommand(file, 1000 + 3 * 3600 + 62, out, err);
    text = out.str() + err.str();
    return code;
  }

  QTemporaryDir dir;
  TStatusFile file;
};

TEST_F(StatusFile, RecordSurvivesTheFileOwnedByItsUserAlone) {
  TStatusRecord r = Running("connected");
  r.snapshot.lastError = "ERROR :line\r\nbreaks";  // a server's text cannot add a field
  file.Write(r);
  file.Write(r);  // a rewrite replaces the file
  struct stat st {};
  ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Exactly one entry after two writes means no temporary or backup file is left beside the status
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.Path().parent_path()), fs::directory_iterator()), 1);
  const auto back = file.Read();
  ASSERT_TRUE(back);
  // Read back, each of CR and LF has become a space, so the expected text carries two spaces.
  r.snapshot.lastError = "ERROR :line  breaks";
  EXPECT_EQ(back->snapshot, r.snapshot);
  EXPECT_EQ(back->pid, r.pid);
  EXPECT_EQ(back->processStart, r.processStart);
  EXPECT_FALSE(back->processStart.empty());
}

TEST_F(StatusFile, ExitCodeTellsConnectedRunningAndGone) {
  // A child that has ended: its pid no longer runs.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);

  const struct {
    const char *name;
    std::function<void(TStatusRecord &)> edit;
    bool write;
    int code;
    const char *shows;
  } cases[] = {
      {"connected", [](TStatusRecord &) {}, true, 0, "uptime: 3 h 1 min 2 s"},
      {"waiting", [](TStatusRecord &r) { r.snapshot.state = "waiting"; }, true, 3, "state: waiting"},
      {"no settings", [](TStatusRecord &r) { r.snapshot.state = "no settings"; }, true, 3, "queue: 3 lines"},
      {"no file", [](TStatusRecord &) {}, false, 4, "not running"},
      {"process ended", [child](TStatusRecord &r) { r.pid = child; }, true, 4, "has ended"},
      {"pid taken by another process", [](TStatusRecord &r) { r.processStart = "1"; }, true, 4, "has ended"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no file, so a record left by an earlier case cannot leak into the
    // next.
    file.Remove();
    TStatusRecord r = Running("connected");
    // The edit sets up the case: the pid of the reaped child, or a start mark of "1" that differs
    // from this process's own, makes the bot count as ended even though this process still runs.
    c.edit(r);
    if (c.write) file.Write(r);
    std::string text;
    EXPECT_EQ(Status(text), c.code);
    EXPECT_NE(text.find(c.shows), std::string::npos) << text;
  }
}

TEST_F(StatusFile, StatusShowsEveryField) {
  file.Write(Running("connected"));
  std::string text;
  ASSERT_EQ(Status(text), 0);
  EXPECT_EQ(text,
            "state: connected\nserver: 127.0.0.1:6667\nnick: Bot-off\nchannel: #mechbay_4 #lobby\n"
            "queue: 3 lines\nlast error: connection failed: Connection refused\nuptime: 3 h 1 min 2 s\npid: " +
                std::to_string(::getpid()) + "\n");
}

// Without settings the reader learns how to make them, as the bot's own
// user must type it; the public list of `settings init` is never offered.
TEST_F(StatusFile, NoSettingsCarriesTheHint) {
  TStatusRecord r = Running("no settings");
  r.hint = "run runuser -u tumbler -- env XDG_CONFIG_HOME=/etc/tumbler tumblerd settings servers HOST[:PORT]";
  file.Write(r);
  ASSERT_EQ(file.Read()->hint, r.hint);
  std::string text;
  // No settings gives code 3, and the hint line comes right after the pid line at the end of the
  // output.
  ASSERT_EQ(Status(text), 3);
  EXPECT_NE(text.find("\npid: " + std::to_string(::getpid()) + "\nhint: " + r.hint + "\n"), std::string::npos) << text;
}

TEST_F(StatusFile, UnwritableFolderIsAnErrorNotACrash) {
  // A file where the state folder should be stops even root.
  fs::create_directories(file.Path().parent_path().parent_path());
  // The path where the tumbler folder should be is made a regular file, so creating the folder
  // fails and both Write and Read throw; the status command turns that into code 1.
  std::ofstream(file.Path().parent_path()) << "not a folder";
  EXPECT_THROW(file.Write(Running("connected")), std::runtime_error);
  EXPECT_THROW(file.Read(), std::runtime_error);
  std::string text;
  EXPECT_EQ(Status(text), 1);
}

}  // namespace
}  // namespace tumbler::testing
