#include "presenter/ScriptLayout.h"

#include <QFont>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace zelvo;

namespace {

// The height of text laid out as one paragraph at once, with the same gap under each line.
double wholeHeight(const QString& paragraph, const QFont& font, double width, double gap) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        y += line.height() + gap;
    }
    layout.endLayout();
    return y;
}

} // namespace

TEST(ScriptLayoutTest, PiecesWrapExactlyAsTheWholeParagraph) {
    QFont font;
    font.setPointSizeF(28);
    const double width = 600;
    const double gap = 7;
    struct Case {
        const char* what;
        QString paragraph;
    };
    const Case cases[] = {
        {"words", QStringLiteral("Las fracciones equivalentes nombran la misma parte de un todo. ").repeated(400)},
        {"one long word", QString(3 * ScriptLayout::pieceLength + 17, QLatin1Char('m'))},
        {"short", QStringLiteral("Hola")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptLayout layout;
        layout.reset(c.paragraph, font, width, gap);
        layout.layOutTo(1e12);
        EXPECT_TRUE(layout.complete());
        EXPECT_NEAR(layout.height(), wholeHeight(c.paragraph, font, width, gap), 0.01);
    }
}

TEST(ScriptLayoutTest, LaysOutOnlyAsFarAsAsked) {
    QFont font;
    font.setPointSizeF(28);
    const QString script = QStringLiteral("Primera línea\n\nTercera línea, tras una en blanco\n").repeated(20'000);
    ScriptLayout layout;
    layout.reset(script, font, 600, 7);
    EXPECT_EQ(layout.charactersLaidOut(), 0);
    layout.layOutTo(500);
    EXPECT_FALSE(layout.complete());
    EXPECT_GE(layout.height(), 500);
    EXPECT_LT(layout.height(), 500 + 2 * layout.lineAdvance());
    EXPECT_LT(layout.charactersLaidOut(), 400);
    // Three paragraphs, the blank one included, take three lines.
    ScriptLayout three;
    three.reset(QStringLiteral("Uno\n\nTres"), font, 600, 7);
    three.layOutTo(1e12);
    EXPECT_NEAR(three.height(), 3 * three.lineAdvance(), 3);
}
