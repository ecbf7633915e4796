/*
 * Keeps the started name in one function-local string, taken from argv[0], and swaps it into texts
 * for each "tumbler " that begins a word.
 */
#include "platform/programname.h"

namespace tumbler {

namespace {

std::string &Name() {
  static std::string name = "tumbler";
  return name;
}

}  // namespace

const std::string &ProgramName() { return Name(); }

void SetProgramName(std::string_view argv0) {
  const auto slash = argv0.rfind('/');
  // "/usr/bin/tumblerd" becomes "tumblerd"; "dir/" becomes empty, so the old name stays.
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  if (!argv0.empty()) Name() = std::string(argv0);
}

std::string WithProgramName(std::string_view text) {
  constexpr std::string_view kWord = "tumbler ";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kWord); at != std::string_view::npos; at = text.find(kWord, at + 1)) {
    // A match inside a word, as in "xtumbler ", is skipped and copied unchanged later.
    if (at != 0 && text[at - 1] != ' ' && text[at - 1] != '\n') continue;
    out.append(text.substr(from, at - from)).append(ProgramName()).append(" ");
    from = at + kWord.size();
  }
  return out.append(text.substr(from));
}

}  // namespace tumbler
