#include "settings/Format.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <limits>

namespace zelvo::Format {

QString duration(double seconds) {
    const double floored = std::floor(seconds);
    int64_t s = 0;
    // 2^63 is the first double above the range; anything from there on stays at the largest value.
    if (floored >= 9223372036854775808.0) {
        s = std::numeric_limits<int64_t>::max();
    } else if (floored > 0) {
        s = static_cast<int64_t>(floored);
    }
    const long long hours = s / 3600;
    const int minutes = static_cast<int>((s % 3600) / 60);
    const int secs = static_cast<int>(s % 60);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", minutes, secs);
    }
    return QString::fromLatin1(text);
}

QString bytes(int64_t count) {
    constexpr int decimals = 2;
    // Qt picks the unit before rounding, so 999 999 bytes would read "1000,00 kB": a value that rounds up to
    // the next unit is shown in that unit.
    const double magnitude = std::fabs(static_cast<double>(count));
    double unit = 1000;
    while (magnitude >= unit) { // ends by 1e21, above every int64
        unit *= 1000;
    }
    const double scale = std::pow(10.0, decimals);
    if (magnitude >= 1000 && std::round(magnitude / (unit / 1000) * scale) / scale >= 1000) {
        count = count < 0 ? -static_cast<int64_t>(unit) : static_cast<int64_t>(unit);
    }
    return QLocale().formattedDataSize(count, decimals, QLocale::DataSizeSIFormat);
}

namespace {

struct Unit {
    const char* one;
    const char* many;
};

// The calendar difference from earlier to later, as the largest non-zero unit of
// years, months, weeks, days, hours, minutes and seconds (seconds when all are zero).
std::pair<int64_t, Unit> largestUnit(const QDateTime& earlier, const QDateTime& later) {
    QDateTime t = earlier;
    int years = later.date().year() - t.date().year();
    if (t.addYears(years) > later) {
        --years;
    }
    t = t.addYears(years);
    int months = (later.date().year() - t.date().year()) * 12 + later.date().month() - t.date().month();
    if (t.addMonths(months) > later) {
        --months;
    }
    t = t.addMonths(months);
    int64_t days = t.date().daysTo(later.date());
    if (t.addDays(days) > later) {
        --days;
    }
    t = t.addDays(days);
    const int64_t rest = t.secsTo(later);

    if (years > 0) {
        return {years, {"año", "años"}};
    }
    if (months > 0) {
        return {months, {"mes", "meses"}};
    }
    if (days >= 7) {
        return {days / 7, {"semana", "semanas"}};
    }
    if (days > 0) {
        return {days, {"día", "días"}};
    }
    if (rest >= 3600) {
        return {rest / 3600, {"hora", "horas"}};
    }
    if (rest >= 60) {
        return {rest / 60, {"minuto", "minutos"}};
    }
    return {rest, {"segundo", "segundos"}};
}

} // namespace

QString relative(const QDateTime& date) { return relative(date, QDateTime::currentDateTime()); }

QString relative(const QDateTime& date, const QDateTime& now) {
    if (!date.isValid() || !now.isValid()) {
        return {};
    }
    // Whole seconds towards zero, so that a date a few milliseconds ahead still reads as now.
    const QDateTime d = date.toLocalTime();
    const int64_t wholeSeconds = now.msecsTo(date) / 1000;
    const QDateTime n = d.addSecs(-wholeSeconds);
    const bool future = wholeSeconds > 0;
    const auto [amount, unit] = future ? largestUnit(n, d) : largestUnit(d, n);
    const QString number = QLocale(QLocale::Spanish).toString(static_cast<qlonglong>(amount));
    const QString word = QString::fromUtf8(amount == 1 ? unit.one : unit.many);
    return future ? QStringLiteral("dentro de %1 %2").arg(number, word) : QStringLiteral("hace %1 %2").arg(number, word);
}

} // namespace zelvo::Format
