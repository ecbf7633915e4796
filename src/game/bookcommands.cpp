/*
 * Runs the books command line over TDiceBooks. list prints each open book with its command count,
 * open time and file path. show reads one book through Find without changing it. reveal closes it
 * through Close and prints the closing text. Any other word or argument count falls through to the
 * usage message.
 */
#include "game/bookcommands.h"

#include <ostream>

#include "game/dicebooks.h"
#include "game/fairtexts.h"
#include "platform/programname.h"

namespace tumbler {

int RunBooksCommand(const std::vector<std::string> &args, TDiceBooks &books, std::ostream &out,
                    std::ostream &err) {
  const std::string what = args.empty() ? "" : args[0];
  // list takes no target; "list X" falls through to the usage error.
  if (what == "list" && args.size() == 1) {
    const auto open = books.List();
    if (open.empty()) out << "No open dice books.\n";
    for (const TBookState &book : open)
      out << book.target << "  " << book.commands << " commands  opened " << UtcTime(book.opened)
          << "  " << books.PathOf(book).string() << "\n";
    return 0;
  }
  if ((what == "show" || what == "reveal") && args.size() == 2) {
    const std::string &target = args[1];
    // Find leaves the book open. Close writes the closing line with the seed and removes the
    // book's state file.
    const auto book = what == "show" ? books.Find(target) : books.Close(target);
    if (!book) {
      err << ProgramName() << ": no open dice book for " << target << "\n";
      return 1;
    }
    out << (what == "show" ? BookStateText(book->target, *book)
                           : BookClosedText(book->target, *book))
        << "\n"
        << "Book file: " << books.PathOf(*book).string() << "\n";
    return 0;
  }
  err << ProgramName() << ": books takes list, show TARGET or reveal TARGET\n";
  return 2;
}

}  // namespace tumbler
