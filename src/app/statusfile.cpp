/*
 * Keeps the status record as key=value lines. Format and Parse turn a record into that text and
 * back. Write replaces the file through a temporary file and a rename, and Read returns nothing
 * when the file is missing. Alive checks the stored pid and process start time against /proc.
 * RunStatusCommand combines Read and Alive and prints the record with its exit code.
 */
#include "app/statusfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "platform/eventlog.h"
#include "platform/printabletext.h"
#include "platform/programname.h"

namespace fs = std::filesystem;

namespace tumbler {

namespace {

// A field's text on one line, with no control character a terminal would
// act on when `tumbler status` prints it.
std::string OneLine(std::string text) {
  // A newline left in a value would start a new key=value line when Parse reads the file back.
  for (char &c : text)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  return PrintableText(text);
}

// Any text stoll rejects, whether empty, not a number or out of range, reads as 0. A leading
// number such as "12abc" still gives 12.
std::int64_t ToInt(const std::string &text) {
  try {
    return std::stoll(text);
  } catch (...) {
    return 0;
  }
}

// For example, 90061 gives "1 d 1 h 1 min 1 s", 3600 gives "1 h 0 min 0 s" and 59 gives "59 s".
// Higher units show zeros once a larger unit is present. A negative span, such as a start time
// ahead of now, shows as "0 s".
std::string Duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
  std::string out;
  if (d) out += std::to_string(d) + " d ";
  if (d || h) out += std::to_string(h) + " h ";
  if (d || h || m) out += std::to_string(m) + " min ";
  return out + std::to_string(s) + " s";
}

}  // namespace

// The file named status sits beside the event log's folder, under the same parent.
fs::path TStatusFile::DefaultPath() { return TEventLog::DefaultDir().parent_path() / "status"; }

std::string TStatusFile::Format(const TStatusRecord &r) {
  const TStatusSnapshot &s = r.snapshot;
  std::string channels;
  // The channels are joined with single spaces, and Parse splits them again on whitespace.
  for (const std::string &c : s.channels) channels += (channels.empty() ? "" : " ") + c;
  std::ostringstream out;
  // Keys come out in a fixed order. Every text value goes through OneLine so that it stays on its
  // own line; the numbers are written as they are.
  out << "pid=" << r.pid << "\nprocess-start=" << OneLine(r.processStart) << "\nstarted=" << r.started
      << "\nstate=" << OneLine(s.state) << "\nserver=" << OneLine(s.server) << "\nnick=" << OneLine(s.nick)
      << "\nchannels=" << OneLine(channels) << "\nqueue=" << s.queue << "\nlast-error=" << OneLine(s.lastError)
      << "\n";
  for (const std::string &w : s.warnings) out << "warning=" << OneLine(w) << "\n";
  if (!r.hint.empty()) out << "hint=" << OneLine(r.hint) << "\n";
  return out.str();
}

TStatusRecord TStatusFile::Parse(const std::string &text) {
  TStatusRecord r;
  std::istringstream in(text);
  std::string line;
  // A line without '=' is skipped, and so is an unknown key. A repeated key overwrites the earlier
  // value, except warning and channels, which add to it. Only the first '=' splits a line, so a
  // value may itself hold '='.
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "pid") r.pid = ToInt(value);
    else if (key == "process-start") r.processStart = value;
    else if (key == "started") r.started = ToInt(value);
    else if (key == "state") r.snapshot.state = value;
    else if (key == "server") r.snapshot.server = value;
    else if (key == "nick") r.snapshot.nick = value;
    else if (key == "queue") r.snapshot.queue = static_cast<std::size_t>(ToInt(value));
    else if (key == "last-error") r.snapshot.lastError = value;
    else if (key == "warning") r.snapshot.warnings.push_back(value);
    else if (key == "hint") r.hint = value;
    else if (key == "channels") {
      std::istringstream words(value);
      for (std::string w; words >> w;) r.snapshot.channels.push_back(w);
    }
  }
  return r;
}

void TStatusFile::Write(const TStatusRecord &record) const {
  const fs::path folder = file_.parent_path();
  std::error_code ec;
  // The folder is limited to its owner only when this call created it. A folder that already
  // exists keeps its mode.
  if (fs::create_directories(folder, ec) && !ec) fs::permissions(folder, fs::perms::owner_all, ec);
  std::string temp = (folder / ".status.XXXXXX").string();
  // mkstemp fills in the X's of temp in place. The temporary file is in the same folder as the
  // status file, so the rename below replaces the old file in one step, and a reader sees either
  // the old text or the new one.
  const int fd = ::mkstemp(temp.data());  // 0600
  if (fd < 0) throw std::runtime_error("cannot write " + file_.string() + ": " + std::strerror(errno));
  const std::string text = Format(record);
  // A single write call: a short write counts as a failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), file_.c_str()) != 0) {
    // The reason is taken before unlink can change errno.
    const std::string why = std::strerror(errno);
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot write " + file_.string() + ": " + why);
  }
}

void TStatusFile::Remove() const {
  std::error_code ec;
  fs::remove(file_, ec);
}

std::optional<TStatusRecord> TStatusFile::Read() const {
  std::ifstream in(file_);
  if (!in) {
    // A missing file means no bot has written one. Any other failure to open is an error.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot read " + file_.string() + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

std::string TStatusFile::ProcessStart(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return {};
  // The command name in parentheses may hold spaces; fields count from the
  // last ')'. The start time is field 22, the 20th after it.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // The empty loop only counts fields. The first field after ')' is field 3, so the 20th read is
  // field 22. With fewer fields the stream fails and the result is empty.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  return fields ? field : std::string();
}

bool TStatusFile::Alive(const TStatusRecord &record) {
  if (record.pid <= 0) return false;
  // Signal 0 only checks that the process exists. EPERM means it exists under another user, so it
  // still counts as running.
  if (::kill(static_cast<pid_t>(record.pid), 0) != 0 && errno != EPERM) return false;
  const std::string start = ProcessStart(record.pid);
  // When either start time is unknown, the pid check alone decides. When both are known and
  // differ, the pid now belongs to another process.
  return record.processStart.empty() || start.empty() || start == record.processStart;
}

int RunStatusCommand(const TStatusFile &file, std::int64_t now, std::ostream &out, std::ostream &err) {
  std::optional<TStatusRecord> record;
  try {
    record = file.Read();
  } catch (const std::exception &e) {
    err << ProgramName() << ": " << e.what() << "\n";
    return 1;
  }
  if (!record) {
    out << "state: not running (no " << file.Path().string() << ")\n";
    return 4;
  }
  // A record left behind by a dead process is reported as not running, along with the last state
  // it held.
  if (!TStatusFile::Alive(*record)) {
    out << "state: not running (process " << record->pid << " has ended; its last state was "
        << PrintableText(record->snapshot.state) << ")\n";
    return 4;
  }
  const TStatusSnapshot &s = record->snapshot;
  std::string channels;
  for (const std::string &c : s.channels) channels += (channels.empty() ? "" : " ") + c;
  // The file may come from another writer: nothing in it reaches the
  // terminal raw.
  const auto or_dash = [](const std::string &v) { return v.empty() ? std::string("-") : PrintableText(v); };
  out << "state: " << or_dash(s.state) << "\nserver: " << or_dash(s.server) << "\nnick: " << or_dash(s.nick)
      << "\nchannel: " << or_dash(channels) << "\nqueue: " << s.queue << " line" << (s.queue == 1 ? "" : "s")
      << "\nlast error: " << or_dash(s.lastError) << "\n";
  for (const std::string &w : s.warnings) out << "warning: " << or_dash(w) << "\n";
  out << "uptime: " << Duration(now - record->started) << "\npid: " << record->pid << "\n";
  if (!record->hint.empty()) out << "hint: " << PrintableText(record->hint) << "\n";
  // Exit code 0 when the snapshot reports a connection, and 3 when the bot runs but is not
  // connected.
  return s.Connected() ? 0 : 3;
}

}  // namespace tumbler
