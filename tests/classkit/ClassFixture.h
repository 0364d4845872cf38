#pragma once

#include "classkit/ClassKit.h"

#include <QUuid>

namespace zelvo::test {

inline QUuid fixtureId(int n) {
    return QUuid::fromString(QStringLiteral("0A1B2C3D-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A small class with everything its pages must handle: a video name with blanks, an accent, "&", "#"
// and "?", a copied file, a file left in place, links with characters to escape, a link that must
// not become live, and chapters out of order, two in one second and one past the hour.
inline ClassKit::ClassData fixtureClass() {
    using Kind = KitItem::Kind;
    ClassKit::ClassData data;
    data.video = QStringLiteral("Física · ondas & luz #1?.mp4");
    data.items = {
        {fixtureId(1), Kind::file, QStringLiteral("Guía <práctica>"), QStringLiteral("/home/profe/Clases/Guía práctica.pdf")},
        {fixtureId(2), Kind::file, QStringLiteral("Notas"), QStringLiteral("/home/profe/Otros docs/notas;1 #final?.txt")},
        {fixtureId(3), Kind::link, QStringLiteral("es.wikipedia.org/wiki/Onda"),
         QStringLiteral("https://es.wikipedia.org/wiki/Onda?x=1&y=\"2\"")},
        {fixtureId(4), Kind::video, QStringLiteral("Video de YouTube"), QStringLiteral("https://www.youtube.com/watch?v=abc")},
        {fixtureId(5), Kind::link, QStringLiteral("Raro"), QStringLiteral("javascript:alert(1)")},
    };
    data.chapters = {
        {83.5, QStringLiteral("Marcador 2"), std::nullopt},
        {0.4, QStringLiteral("Marcador 1"), std::nullopt},
        {83.9, QStringLiteral("Presentación \"A\" & <B>"), QStringLiteral("/home/profe/Clases/Guía práctica.pdf")},
        {3725.2, QStringLiteral("Tema 2"), std::nullopt},
        {10.0, QStringLiteral("Diez"), std::nullopt},
    };
    data.copied[fixtureId(1)] = QStringLiteral("Material/Guía práctica.pdf");
    return data;
}

} // namespace zelvo::test
