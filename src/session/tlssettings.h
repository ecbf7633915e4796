#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// Checks a TLS or SASL value before the command line stores it: a file
// setting must name a file that exists (empty clears it), a SASL mechanism
// must be one the bot speaks (stored in capitals). Returns why the value is
// refused, or empty; value may be put in its stored form. Other names pass.
std::string RefuseSecurityValue(std::string_view name, std::string &value);

// A client certificate file that holds a private key others may read is
// still used, as it was chosen, but the operator is told (as ssh tells of
// its keys). The warning, or empty.
std::string ExposedKeyWarning(const std::string &certFile);

}  // namespace tumbler
