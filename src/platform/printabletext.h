#pragma once

#include <string>
#include <string_view>

namespace tumbler {

// Text a server controls, made safe for a terminal, the journal or a
// one-line file: a C0 control, DEL or C1 control (as UTF-8 or as a lone
// 8-bit byte) becomes '?', so no escape sequence reaches a screen. Line
// breaks and tabs become spaces. Other bytes, UTF-8 included, stay.
std::string PrintableText(std::string_view text);

}  // namespace tumbler
