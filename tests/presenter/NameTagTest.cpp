#include "presenter/NameTag.h"

#include "platform/defaults/UserDefaults.h"
#include "settings/Prefs.h"
#include "TestSupport.h"


#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

using namespace zelvo;

namespace {

const QString longName = QStringLiteral("María Fernanda de los Ángeles Villanueva Castillo");

QColor premultipliedAt(const QImage& image, double x, double yUp) {
    const QRgb p = image.pixel(static_cast<int>(x), image.height() - 1 - static_cast<int>(yUp));
    return QColor(qRed(p), qGreen(p), qBlue(p), qAlpha(p));
}

} // namespace

TEST(NameTag, SizeFollowsTextAndRole) {
    const auto nameOnly = NameTag::image("Ana Ruiz", "", 24, 400, 1);
    const auto withShortRole = NameTag::image("Ana Ruiz", "Tutora", 24, 400, 1);
    const auto withLongRole = NameTag::image("Ana Ruiz", "Profesora de matemáticas", 24, 400, 1);
    ASSERT_TRUE(nameOnly && withShortRole && withLongRole);
    EXPECT_LT(nameOnly->size.height, withShortRole->size.height) << "the role adds a line";
    EXPECT_EQ(nameOnly->size.width, withShortRole->size.width) << "a role narrower than the name adds no width";
    EXPECT_GT(withLongRole->size.width, nameOnly->size.width);
    EXPECT_EQ(nameOnly->size.width, std::ceil(nameOnly->size.width));
    EXPECT_EQ(nameOnly->size.height, std::ceil(nameOnly->size.height));
    // The whole tag is the text plus 2.72 × size.
    EXPECT_GT(nameOnly->size.width, 2.72 * 24 + 10);
}

TEST(NameTag, WidthLimits) {
    struct Case {
        QString name;
        double size;
        double maxWidth;
        bool made;
        double width; // 0: not checked
    };
    const Case cases[] = {
        {longName, 24, 351.6, true, 352},        // truncated to the widest the tag may be
        {longName, 24, 2.72 * 24 + 10, false, 0}, // no room for text
        {longName, 24, 2.72 * 24 + 10.5, true, std::ceil(2.72 * 24 + 10.5)},
        {QStringLiteral("."), 10, 400, false, 0}, // the text itself is 10 pt or less
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + std::to_string(c.maxWidth));
        const auto tag = NameTag::image(c.name, "", c.size, c.maxWidth, 1);
        ASSERT_EQ(tag.has_value(), c.made);
        if (tag && c.width > 0) {
            EXPECT_EQ(tag->size.width, c.width);
        }
    }
}

TEST(NameTag, PixelsScaleAndColours) {
    const auto one = NameTag::image("Ana Ruiz", "Tutora", 24, 400, 1);
    const auto two = NameTag::image("Ana Ruiz", "Tutora", 24, 400, 2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->size, two->size) << "the size is in points";
    EXPECT_EQ(two->image.width(), static_cast<int>(2 * two->size.width));
    EXPECT_EQ(two->image.height(), static_cast<int>(2 * two->size.height));
    EXPECT_EQ(two->image.format(), QImage::Format_ARGB32_Premultiplied);

    const QImage& image = one->image;
    const double h = one->size.height;
    // The dot, vertically centred at padX + dot / 2.
    const QColor dot = premultipliedAt(image, 0.9 * 24 + 0.21 * 24, h / 2);
    EXPECT_NEAR(dot.red(), 69, 2);
    EXPECT_NEAR(dot.green(), 212, 2);
    EXPECT_NEAR(dot.blue(), 148, 2);
    EXPECT_EQ(dot.alpha(), 255);
    // The capsule's fill in the right padding: 0.88 opaque, premultiplied.
    const QColor fillColour = premultipliedAt(image, one->size.width - 0.45 * 24, h / 2);
    EXPECT_NEAR(fillColour.alpha(), 224, 1);
    EXPECT_NEAR(fillColour.green(), 29, 2);
    // Outside the capsule's rounded end.
    EXPECT_EQ(premultipliedAt(image, 0, 0).alpha(), 0);
}

TEST(NameTag, SameImageOffTheGuiThread) {
    const auto reference = NameTag::image("Ana Ruiz", "Profesora", 24, 351.6, 2);
    ASSERT_TRUE(reference);
    std::array<bool, 16> same{};
    std::vector<std::thread> threads;
    for (bool& s : same) {
        threads.emplace_back([&reference, &s] {
            const auto tag = NameTag::image("Ana Ruiz", "Profesora", 24, 351.6, 2);
            s = tag && tag->image == reference->image && tag->size == reference->size;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const bool s : same) {
        EXPECT_TRUE(s);
    }
}

TEST(NameTag, CurrentReadsTrimmedSettings) {
    test::TempDir dir;
    UserDefaults store(dir.path() / "defaults.json");
    Prefs prefs(store);
    struct Case {
        bool show;
        QString name;
        QString role;
        std::optional<NameTag::Text> expected;
    };
    const Case cases[] = {
        {false, "Ana", "Tutora", std::nullopt},
        {true, " \n\t ", "Tutora", std::nullopt},
        {true, "  Ana Ruiz\n", "   ", NameTag::Text{"Ana Ruiz", ""}},
        {true, "Ana", " Tutora ", NameTag::Text{"Ana", "Tutora"}},
    };
    for (const Case& c : cases) {
        prefs.showName = c.show;
        prefs.presenterName = c.name;
        prefs.presenterRole = c.role;
        EXPECT_EQ(NameTag::current(prefs), c.expected) << c.name.toStdString();
    }
}
