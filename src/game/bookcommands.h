#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tumbler {

class TDiceBooks;

// `tumbler books list | show TARGET | reveal TARGET`, args after "books".
// reveal closes the book as FAIR REVEAL does and prints its seed; the bot
// opens the target's next book, with its notice, at the next command.
// Returns 0, 1 when the target has no open book or a file fails, 2 for a
// wrong command line.
int RunBooksCommand(const std::vector<std::string> &args, TDiceBooks &books, std::ostream &out,
                    std::ostream &err);

}  // namespace tumbler
