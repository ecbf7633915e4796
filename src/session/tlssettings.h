#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// Checks a TLS or SASL value before the command line stores it: a file
// setting must name a file that exists (empty clears it), a SASL mechanism
// must be one the bot speaks (stored in capitals). Returns why the value is
// refused, or empty; value may be put in its stored form. Other names pass.
std::string RefuseSecurityValue(std::string_view name, std::string &value);

}  // namespace tumbler
