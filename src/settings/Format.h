#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace zelvo {

// The texts of durations, sizes and dates that the status item, notices, control bar and library show.
// Stateless; any thread.
namespace Format {

// Whole seconds, rounded down: "mm:ss", or "h:mm:ss" from one hour on. Plain ASCII digits; negative and
// not-a-number durations read "00:00".
QString duration(double seconds);

// A file size in the user's locale, in decimal units ("1,5 MB" in Spanish).
QString bytes(int64_t count);

// The date relative to now, in Spanish with whole unit words: "hace 5 minutos", "dentro de 2 días".
QString relative(const QDateTime& date);
QString relative(const QDateTime& date, const QDateTime& now);

} // namespace Format

} // namespace zelvo
