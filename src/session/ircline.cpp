/*
 * Takes a received line apart as views: the optional '@' tags, the optional ':' prefix, then the
 * command, each cut at its first space with the spaces after it dropped. SplitIrcLine copies the
 * same views into strings, and SplitIrcParams, Stripped and FirstWord cut the parameters further.
 */
#include "session/ircline.h"

namespace tumbler {

namespace {
// A text of spaces only gives an empty view.
std::string_view LeadingSpacesOff(std::string_view text) {
  const auto at = text.find_first_not_of(' ');
  return at == std::string_view::npos ? std::string_view{} : text.substr(at);
}
}  // namespace

TIrcLine SplitIrcLine(std::string_view line) {
  const TIrcLineView view = SplitIrcLineView(line);
  return {std::string(view.tags), std::string(view.prefix), std::string(view.command), std::string(view.params)};
}

TIrcLineView SplitIrcLineView(std::string_view line) {
  TIrcLineView out;
  std::string_view work = line;
  if (!work.empty() && work.front() == '@') {
    const auto space = work.find(' ');
    // Tags run from after the '@' to the first space, or to the end of a line that has no space.
    out.tags = work.substr(1, space == std::string_view::npos ? std::string_view::npos : space - 1);
    work = space == std::string_view::npos ? std::string_view{} : LeadingSpacesOff(work.substr(space + 1));
  }
  if (!work.empty() && work.front() == ':') {
    work.remove_prefix(1);
    if (const auto space = work.find(' '); space != std::string_view::npos) {
      out.prefix = work.substr(0, space);
      work = LeadingSpacesOff(work.substr(space + 1));
    }
  }
  // A command needs a space after it: a lone word such as "QUIT" stays in params, with the command
  // left empty.
  if (const auto space = work.find(' '); space != std::string_view::npos) {
    out.command = work.substr(0, space);
    work = LeadingSpacesOff(work.substr(space + 1));
  }
  out.params = work;
  return out;
}

std::vector<std::string> SplitIrcParams(std::string_view params) {
  std::vector<std::string> out;
  while (!params.empty()) {
    if (params.front() == ' ') {
      params.remove_prefix(1);
      continue;
    }
    if (params.front() == ':') {
      out.emplace_back(params.substr(1));
      break;
    }
    const auto space = params.find(' ');
    out.emplace_back(params.substr(0, space));
    if (space == std::string_view::npos) break;
    // The space stays and is skipped on the next turn, so "#c  +o :hi there" gives "#c", "+o", "hi
    // there".
    params.remove_prefix(space);
  }
  return out;
}

// A plain loop: find_first_not_of with a set searches the set for every byte.
std::string_view Stripped(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == ':')) ++at;
  return text.substr(at);
}

TWordSplit FirstWord(std::string_view text) {
  const auto space = text.find(' ');
  if (space == std::string_view::npos) return {{}, text};
  return {text.substr(0, space), text.substr(space + 1)};
}

}  // namespace tumbler
