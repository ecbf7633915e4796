#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/settings.h"
#include "support/filesizelimit.h"

namespace tumbler {
namespace {

namespace fs = std::filesystem;

// A write stopped by the file size limit is an error like any other: the
// old file stays, and no temporary twin is left beside it.
TEST(SettingsWriteFailure, size_limit_leaves_the_file_and_no_temporary) {
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  TSettingsKey key = *TSettingsStore(root).OpenKey(kTumblerKey, true);
  key.WriteString("RealName", "before");
  ASSERT_TRUE(testing::HoldsUnderFileSizeLimit(4096, [&] {
    try {
      key.WriteString("RealName", std::string(8192, 'x'));
    } catch (const ESettingsError &) {
      return true;
    }
    return false;
  }));
  EXPECT_EQ(TSettingsStore(root).OpenKey(kTumblerKey, false)->ReadString("RealName"), "before");
  for (const fs::directory_entry &entry : fs::directory_iterator(root / "Kiv")) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "Tumbler.toml" || name == "Tumbler.toml.lock") << name;
  }
}

}  // namespace
}  // namespace tumbler
