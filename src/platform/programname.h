#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// The name the program was started as (tumbler or tumblerd), for its
// messages and usage texts; "tumbler" until the command line sets it.
const std::string &ProgramName();
// Takes the last part of argv[0]; an empty one leaves the name as it is.
void SetProgramName(std::string_view argv0);
// TEXT with each command "tumbler " (at the start or after a space) named
// as the program was started.
std::string WithProgramName(std::string_view text);

}  // namespace tumbler
