#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

// The few JSON values a dice book's lines hold. Strings are IRC's bytes:
// valid UTF-8 is written as it is, any other byte above 0x7F and every
// control byte as \u00XX, so reading gives back the same bytes.
struct TJson {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool flag = false;
  std::int64_t number = 0;
  std::string text;
  std::vector<TJson> items;
  std::map<std::string, TJson> fields;

  static TJson Str(std::string s);
  static TJson Num(std::int64_t n);
  static TJson Arr(std::vector<TJson> items);

  // A field of an object, or nullptr.
  const TJson *Field(const std::string &name) const;
  // The field's string or number, or nothing when absent or of another kind.
  std::optional<std::string> StringField(const std::string &name) const;
  std::optional<std::int64_t> NumberField(const std::string &name) const;
};

// One line of text, no newline.
std::string WriteJson(const TJson &value);
// Nothing for anything that is not one whole value (whitespace around it is
// fine); numbers are whole and fit 64 bits; nesting is limited.
std::optional<TJson> ReadJson(std::string_view line);

// The pieces of a line, appended to out, for writers that build a line
// straight into a buffer they keep (the same text TJsonLine writes).
void AppendJsonString(std::string &out, std::string_view s);
void AppendJsonNumber(std::string &out, std::int64_t n);

// The same pieces written at out, for a writer that made room first:
// JsonStringRoom(s.size()) bytes for a string (every byte escaped, and the
// quotes), kJsonNumberRoom for a number. Each returns the end of its text.
constexpr std::size_t JsonStringRoom(std::size_t bytes) { return 6 * bytes + 2; }
inline constexpr std::size_t kJsonNumberRoom = 20;
char *WriteJsonString(char *out, std::string_view s);
char *WriteJsonNumber(char *out, std::int64_t n);

// Builds an object line field by field, in the order given.
class TJsonLine {
 public:
  TJsonLine &Add(std::string_view name, const TJson &value);
  std::string Text() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

}  // namespace tumbler
