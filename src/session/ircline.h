#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

// A received line taken apart:
//
//   @account=kiv;bot :nick!user@host PRIVMSG #chan :hello there
//    \____________/   \____________/ \_____/ \________________/
//         tags             prefix     command     parameters
//
// Tags and prefix are empty when the line has none; the parameters keep
// their leading ':'. A line without tags splits as it always did.
struct TIrcLine {
  std::string tags;
  std::string prefix;
  std::string command;
  std::string params;
};

TIrcLine SplitIrcLine(std::string_view line);
// The same parts, as views into the line: for a look without copies.
struct TIrcLineView {
  std::string_view tags, prefix, command, params;
};
TIrcLineView SplitIrcLineView(std::string_view line);

// The parameters as IRC counts them: words split at spaces, and a word
// starting with ':' is the last one and runs to the end of the line.
std::vector<std::string> SplitIrcParams(std::string_view params);

// Drops every leading space and ':'.
std::string_view Stripped(std::string_view text);

// The text up to its first space, and what follows that space. Without a
// space the first word is empty and the rest is the whole text.
struct TWordSplit {
  std::string_view first;
  std::string_view rest;
};
TWordSplit FirstWord(std::string_view text);

}  // namespace tumbler
