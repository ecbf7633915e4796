/*
 * Reads the real clock for TClock: the local date and time as locale text, the UTC time of day in
 * milliseconds, and a monotonic millisecond count. System hands out one instance shared by the
 * process.
 */
#include "platform/clock.h"

#include <QDateTime>
#include <QLocale>
#include <chrono>

namespace tumbler {

std::string TClock::Now() const {
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  const QString text = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(now.time(), QLocale::LongFormat);
  return text.toStdString();
}

std::uint32_t TClock::MillisecondsOfUtcDay() const {
  const QTime t = QDateTime::currentDateTimeUtc().time();
  // At 01:02:03.004 UTC this gives ((1*60+2)*60+3)*1000+4 = 3723004; the largest value, 86399999,
  // still fits in int before the cast.
  return static_cast<std::uint32_t>(((t.hour() * 60 + t.minute()) * 60 + t.second()) * 1000 +
                                    t.msec());
}

std::int64_t TClock::SteadyMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const TClock &TClock::System() {
  static const TClock clock;
  return clock;
}

}  // namespace tumbler
