#include "platform/printabletext.h"

namespace tumbler {

namespace {

bool Continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The length of the UTF-8 sequence starting at i, or 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4                                   ? 4
                                                                                         : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if (!Continuation(static_cast<unsigned char>(text[i + k]))) return 0;
  return n;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n' || c == '\t') {
      out += ' ';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      out += '?';
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = SequenceLength(text, i); n != 0) {
      // U+0080..U+009F are the C1 controls written as UTF-8.
      const bool c1 = c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
      if (c1)
        out += '?';
      else
        out.append(text.substr(i, n));
      i += n;
    } else {
      // A byte outside UTF-8: 0x80..0x9F is a C1 control to an 8-bit terminal.
      out += c <= 0x9F ? '?' : static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

}  // namespace tumbler
