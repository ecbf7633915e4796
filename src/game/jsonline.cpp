#include "game/jsonline.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace tumbler {
namespace {

constexpr int kMaxDepth = 8;

// The length of the valid UTF-8 sequence at the start of s, 0 when none.
std::size_t Utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  std::uint32_t code = c & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (b(i) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return len;
}

// Printable ASCII but the quote and the backslash: copied as it is.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The eight bytes at p as one number, the first byte lowest.
std::uint64_t Load8(const char *p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The bytes of x (as Load8 gives them) that are not plain: the high bit of
// each such byte set (below 0x20, above 0x7E, a quote or a backslash). A
// borrow or carry runs from the first bytes to the later ones and only
// starts at a byte that fails, so the lowest byte set is the first that
// fails; later ones may be set wrongly. Bytes from 0x80 up set their high
// bit themselves, so the tests below need not leave them out.
std::uint64_t NotPlain(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t control = x - kOnes * 0x20;
  const std::uint64_t quote = (x ^ (kOnes * '"')) - kOnes;
  const std::uint64_t backslash = (x ^ (kOnes * '\\')) - kOnes;
  const std::uint64_t high = (x + kOnes) | x;  // 0x7F too
  return (control | quote | backslash | high) & kHigh;
}

struct TWritten {
  char *out;       // where the next byte goes
  const char *in;  // the next byte to look at
};

// The byte at in that is not plain: a valid UTF-8 sequence as it is, else
// escaped.
TWritten WriteOdd(char *out, const char *in, const char *end) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(*in);
  if (c >= 0x80) {
    const std::size_t len = Utf8Length(std::string_view(in, static_cast<std::size_t>(end - in)));
    if (len > 0) {
      std::memcpy(out, in, len);
      return {out + len, in + len};
    }
  }
  if (c == '"' || c == '\\') {
    out[0] = '\\';
    out[1] = static_cast<char>(c);
    return {out + 2, in + 1};
  }
  std::memcpy(out, "\\u00", 4);
  out[4] = kHex[c >> 4];
  out[5] = kHex[c & 15];
  return {out + 6, in + 1};
}

void WriteString(std::string &out, std::string_view s) {
  const std::size_t at = out.size();
  out.resize(at + JsonStringRoom(s.size()));
  out.resize(static_cast<std::size_t>(WriteJsonString(out.data() + at, s) - out.data()));
}

void Write(std::string &out, const TJson &v) {
  switch (v.kind) {
    case TJson::Kind::Null:
      out += "null";
      break;
    case TJson::Kind::Bool:
      out += v.flag ? "true" : "false";
      break;
    case TJson::Kind::Number:
      AppendJsonNumber(out, v.number);
      break;
    case TJson::Kind::String:
      WriteString(out, v.text);
      break;
    case TJson::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i > 0) out.push_back(',');
        Write(out, v.items[i]);
      }
      out.push_back(']');
      break;
    case TJson::Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (const auto &[name, field] : v.fields) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(out, name);
        out.push_back(':');
        Write(out, field);
      }
      out.push_back('}');
      break;
    }
  }
}

class TReader {
 public:
  explicit TReader(std::string_view s) : s_(s) {}

  std::optional<TJson> Whole() {
    auto v = Value(0);
    Space();
    if (!v || i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n'))
      ++i_;
  }
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return std::nullopt;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          // Only the escapes of single bytes come back: a book never writes others.
          if (i_ + 4 > s_.size()) return std::nullopt;
          unsigned code = 0;
          const auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, code, 16);
          if (ec != std::errc() || p != s_.data() + i_ + 4 || code > 0xFF) return std::nullopt;
          i_ += 4;
          out.push_back(static_cast<char>(code));
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::optional<TJson> Value(int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    Space();
    if (i_ >= s_.size()) return std::nullopt;
    TJson v;
    const char c = s_[i_];
    if (c == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      return TJson::Str(std::move(*s));
    }
    if (c == '{') {
      ++i_;
      v.kind = TJson::Kind::Object;
      if (Take('}')) return v;
      do {
        auto name = String();
        if (!name || !Take(':')) return std::nullopt;
        auto field = Value(depth + 1);
        if (!field) return std::nullopt;
        v.fields[std::move(*name)] = std::move(*field);
      } while (Take(','));
      if (!Take('}')) return std::nullopt;
      return v;
    }
    if (c == '[') {
      ++i_;
      v.kind = TJson::Kind::Array;
      if (Take(']')) return v;
      do {
        auto item = Value(depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
      } while (Take(','));
      if (!Take(']')) return std::nullopt;
      return v;
    }
    if (Word("null")) return v;
    if (Word("true") || Word("false")) {
      v.kind = TJson::Kind::Bool;
      v.flag = s_[i_ - 4] == 't';
      return v;
    }
    std::int64_t n = 0;
    const auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), n);
    if (ec != std::errc()) return std::nullopt;
    i_ = static_cast<std::size_t>(p - s_.data());
    return TJson::Num(n);
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

TJson TJson::Str(std::string s) {
  TJson v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

TJson TJson::Num(std::int64_t n) {
  TJson v;
  v.kind = Kind::Number;
  v.number = n;
  return v;
}

TJson TJson::Arr(std::vector<TJson> items) {
  TJson v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}

const TJson *TJson::Field(const std::string &name) const {
  if (kind != Kind::Object) return nullptr;
  const auto it = fields.find(name);
  return it == fields.end() ? nullptr : &it->second;
}

std::optional<std::string> TJson::StringField(const std::string &name) const {
  const TJson *f = Field(name);
  if (f == nullptr || f->kind != Kind::String) return std::nullopt;
  return f->text;
}

std::optional<std::int64_t> TJson::NumberField(const std::string &name) const {
  const TJson *f = Field(name);
  if (f == nullptr || f->kind != Kind::Number) return std::nullopt;
  return f->number;
}

std::string WriteJson(const TJson &value) {
  std::string out;
  Write(out, value);
  return out;
}

std::optional<TJson> ReadJson(std::string_view line) { return TReader(line).Whole(); }

void AppendJsonString(std::string &out, std::string_view s) { WriteString(out, s); }

void AppendJsonNumber(std::string &out, std::int64_t n) {
  char digits[kJsonNumberRoom];
  out.append(digits, WriteJsonNumber(digits, n));
}

char *WriteJsonString(char *out, std::string_view s) {
  const char *in = s.data();
  const char *const end = in + s.size();
  *out++ = '"';
  for (;;) {
    // Eight bytes at a time, stored before they are looked at: the room for
    // escapes leaves room for them, and only the plain ones are kept.
    while (end - in >= 8) {
      const std::uint64_t odd = NotPlain(Load8(in));
      std::memcpy(out, in, 8);
      if (odd != 0) {
        const int plain = std::countr_zero(odd) / 8;
        out += plain;
        in += plain;
        break;
      }
      out += 8;
      in += 8;
    }
    while (in != end && kPlain[static_cast<unsigned char>(*in)]) *out++ = *in++;
    if (in == end) break;
    const TWritten next = WriteOdd(out, in, end);
    out = next.out;
    in = next.in;
  }
  *out++ = '"';
  return out;
}

char *WriteJsonNumber(char *out, std::int64_t n) {
  // Dice faces and sides are mostly one digit: no conversion for those.
  if (n >= 0 && n <= 9) {
    *out = static_cast<char>('0' + n);
    return out + 1;
  }
  return std::to_chars(out, out + kJsonNumberRoom, n).ptr;
}

TJsonLine &TJsonLine::Add(std::string_view name, const TJson &value) {
  if (!body_.empty()) body_.push_back(',');
  WriteString(body_, name);
  body_.push_back(':');
  Write(body_, value);
  return *this;
}

}  // namespace tumbler
