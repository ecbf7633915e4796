#include <gtest/gtest.h>

#include "platform/programname.h"

namespace tumbler {
namespace {

// The usage texts are written for `tumbler`; the daemon's say `tumblerd`,
// and only where the word is the command.
TEST(ProgramName, TakesArgvZerosLastPartAndNamesTheCommandsInATextByIt) {
  ASSERT_EQ(ProgramName(), "tumbler");
  SetProgramName("/usr/bin/tumblerd");
  EXPECT_EQ(ProgramName(), "tumblerd");
  SetProgramName("");
  EXPECT_EQ(ProgramName(), "tumblerd");
  EXPECT_EQ(WithProgramName("usage: tumbler settings init\n       tumbler keys list\n"),
            "usage: tumblerd settings init\n       tumblerd keys list\n");
  EXPECT_EQ(WithProgramName("tumbler try; not mytumbler x, nor tumbler.toml"), "tumblerd try; not mytumbler x, nor tumbler.toml");
  SetProgramName("./build/tumbler");
  EXPECT_EQ(ProgramName(), "tumbler");
}

}  // namespace
}  // namespace tumbler
