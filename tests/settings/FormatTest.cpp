#include "settings/Format.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelvo;

TEST(FormatTest, DurationRoundsDownToWholeSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "00:00"},       {59.99, "00:59"},        {61.5, "01:01"},        {3599.9, "59:59"},
        {3600, "1:00:00"},  {3725, "1:02:05"},       {36000, "10:00:00"},    {360000, "100:00:00"},
        {-5, "00:00"},      {-0.5, "00:00"},         {std::nan(""), "00:00"},
        {-std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Format::duration(c.seconds), QString::fromLatin1(c.text));
    }
    // Out of range: some text, no failure.
    EXPECT_TRUE(Format::duration(std::numeric_limits<double>::infinity()).endsWith(":07"));
    EXPECT_FALSE(Format::duration(1e300).isEmpty());
}

TEST(FormatTest, BytesFollowTheCurrentLocaleInDecimalUnits) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(Format::bytes(1'500'000), "1,50 MB");
    EXPECT_EQ(Format::bytes(2'000'000'000), "2,00 GB");
    EXPECT_EQ(Format::bytes(999), "999 bytes");
    EXPECT_EQ(Format::bytes(999'994), "999,99 kB");
    EXPECT_EQ(Format::bytes(999'999), "1,00 MB");
    EXPECT_EQ(Format::bytes(-999'999'999), "-1,00 GB");
    EXPECT_EQ(Format::bytes(5'000'000'000'000'000'000), "5,00 EB");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Format::bytes(1'500'000), "1.50 MB");
    EXPECT_EQ(Format::bytes(1'000), "1.00 kB");
    QLocale::setDefault(saved);
}

TEST(FormatTest, RelativeDatesInSpanishWithWholeUnitWords) {
    const QDateTime now(QDate(2024, 5, 15), QTime(12, 0, 0));
    struct Case {
        QDateTime date;
        const char* text;
    };
    const Case cases[] = {
        {now, "hace 0 segundos"},
        {now.addMSecs(400), "hace 0 segundos"},
        {now.addSecs(-1), "hace 1 segundo"},
        {now.addSecs(-45), "hace 45 segundos"},
        {now.addSecs(-60), "hace 1 minuto"},
        {now.addSecs(-5 * 60 - 59), "hace 5 minutos"},
        {now.addSecs(-3 * 3600 - 59 * 60), "hace 3 horas"},
        {now.addDays(-1), "hace 1 día"},
        {now.addDays(-6), "hace 6 días"},
        {now.addDays(-7), "hace 1 semana"},
        {now.addDays(-20), "hace 2 semanas"},
        {now.addMonths(-1), "hace 1 mes"},
        {now.addMonths(-11), "hace 11 meses"},
        {now.addYears(-1), "hace 1 año"},
        {now.addYears(-3).addDays(-40), "hace 3 años"},
        {now.addSecs(90), "dentro de 1 minuto"},
        {now.addSecs(3600), "dentro de 1 hora"},
        {now.addDays(2), "dentro de 2 días"},
        {now.addMonths(2), "dentro de 2 meses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(Format::relative(c.date, now), QString::fromUtf8(c.text));
    }
    // A month back from the last day of March still counts as one month.
    EXPECT_EQ(Format::relative(QDateTime(QDate(2024, 3, 31), QTime(9, 0)), QDateTime(QDate(2024, 4, 30), QTime(9, 0))),
              "hace 1 mes");
    // The same instant in another time zone reads the same.
    EXPECT_EQ(Format::relative(now.addSecs(-120).toUTC(), now), "hace 2 minutos");
}

TEST(FormatTest, RelativeIsSpanishWhateverTheUserLocaleAndTakesNowAtTheCall) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Format::relative(QDateTime::currentDateTime().addSecs(-5 * 60 - 10)), "hace 5 minutos");
    EXPECT_EQ(Format::relative(QDateTime::currentDateTime().addDays(-3).addSecs(-10)), QString::fromUtf8("hace 3 días"));
    QLocale::setDefault(saved);
}
