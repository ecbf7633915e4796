// libFuzzer entry: one program per target, chosen when it is built.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzztargets.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  TUMBLER_FUZZ_TARGET(data, size);
  return 0;
}
