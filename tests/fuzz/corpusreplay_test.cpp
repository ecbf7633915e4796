#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzztargets.h"

namespace tumbler::fuzz {
namespace {

namespace fs = std::filesystem;

// Every input that once found a fault, through the same entry point the
// fuzzer uses; a fault that comes back aborts this test.
TEST(FuzzCorpus, every_kept_input_passes_its_target) {
  const fs::path corpus = TUMBLER_FUZZ_CORPUS;
  int replayed = 0;
  for (const TNamedTarget &target : kTargets) {
    const fs::path folder = corpus / std::string(target.name);
    if (!fs::is_directory(folder)) continue;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      target.run(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tumbler::fuzz
