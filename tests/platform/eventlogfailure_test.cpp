#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/eventlog.h"
#include "platform/settings.h"
#include "support/eventlogfixture.h"
#include "support/filesizelimit.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

class EventLogFailures : public EventLogFixture {
 protected:
  void UseFolder(const fs::path &folder) { Configure(true, folder.string()); }

  std::vector<std::string> told_;
};

// Told once while it fails, noted in the log once it works again; never thrown.
TEST_F(EventLogFailures, failure_is_told_once_and_noted_when_it_works_again) {
  log_.ReportFailuresTo([this](const std::string &m) { told_.push_back(m); });
  std::ofstream(Temp() / "blocker") << "x";
  UseFolder(Temp() / "blocker");
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(log_.Log("!KivBot", "lost"));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0].find("blocker"), std::string::npos);

  fs::create_directories(Temp() / "logs");
  UseFolder(Temp() / "logs");
  log_.Log("!KivBot", "back");
  EXPECT_EQ(Text(Temp() / "logs" / "!KivBot.txt"), "back\n");
  EXPECT_NE(Text(Temp() / "logs" / "!Error.txt").find("Log lines were lost before this one"),
            std::string::npos);
  // A second outage is a new failure, told again.
  UseFolder(Temp() / "blocker");
  log_.Log("!KivBot", "lost again");
  EXPECT_EQ(told_.size(), 2u);
}

// The logs hold private messages: only their owner may read them.
TEST_F(EventLogFailures, folders_made_and_files_are_private) {
  const fs::path logs = Default();
  log_.Log("!KivBot", "line");
  for (const fs::path &folder : {Temp() / "state", Temp() / "state" / "tumbler", logs}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  struct stat st {};
  ASSERT_EQ(::stat((logs / "!KivBot.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A log at the file size limit is a write error like any other (EFBIG), not
// the end of the process.
TEST_F(EventLogFailures, file_size_limit_is_an_ordinary_write_error) {
  fs::create_directories(Temp() / "logs");
  UseFolder(Temp() / "logs");
  std::ofstream(Temp() / "logs" / "big.txt") << std::string(4096, 'x');
  EXPECT_TRUE(testing::HoldsUnderFileSizeLimit(4096, [&] {
    int told = 0;
    log_.ReportFailuresTo([&](const std::string &m) { told += m.find("File too large") != std::string::npos; });
    log_.Log("big", "one more");
    log_.Log("big", "and another");
    return told == 1;
  }));
}

}  // namespace
}  // namespace tumbler
