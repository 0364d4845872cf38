#include "classkit/Chapter.h"
#include "classkit/KitItem.h"

#include <gtest/gtest.h>

namespace zelvo {
namespace {

struct WebCase {
    const char* text;
    std::optional<KitItem::Kind> kind; // none: refused
    const char* title;
    const char* location;
};

TEST(KitItemWeb, ParsesPastedText) {
    using Kind = KitItem::Kind;
    const WebCase cases[] = {
        {"  example.com/docs/intro \n", Kind::link, "example.com/docs/intro", "https://example.com/docs/intro"},
        {"www.Example.com/", Kind::link, "example.com", "https://www.Example.com/"},
        {"HTTPS://Example.COM/Tema/", Kind::link, "example.com/Tema", "HTTPS://Example.COM/Tema/"},
        {"ftp://files.example.org/pub/notas.pdf", Kind::link, "files.example.org/pub/notas.pdf",
         "ftp://files.example.org/pub/notas.pdf"},
        {"https://example.com/a%20b/", Kind::link, "example.com/a b", "https://example.com/a%20b/"},
        {"https://example.com/?q=1#parte", Kind::link, "example.com", "https://example.com/?q=1#parte"},
        {"example.com/x?q=1", Kind::link, "example.com/x", "https://example.com/x?q=1"},
        {"youtube.com/watch?v=1", Kind::video, "Video de YouTube", "https://youtube.com/watch?v=1"},
        {"https://www.YouTube.com/watch?v=1", Kind::video, "Video de YouTube", "https://www.YouTube.com/watch?v=1"},
        {"m.youtube.com/watch?v=1", Kind::video, "Video de YouTube", "https://m.youtube.com/watch?v=1"},
        {"youtu.be/abc", Kind::video, "Video de YouTube", "https://youtu.be/abc"},
        {"www.youtu.be/abc", Kind::link, "youtu.be/abc", "https://www.youtu.be/abc"},
        {"notyoutube.com/watch", Kind::link, "notyoutube.com/watch", "https://notyoutube.com/watch"},
        {"youtube.com.example.org/v", Kind::link, "youtube.com.example.org/v", "https://youtube.com.example.org/v"},
        {"", std::nullopt, "", ""},
        {" \n\t ", std::nullopt, "", ""},
        {"localhost", std::nullopt, "", ""},
        {"servidor:8080/x", std::nullopt, "", ""},
        {"https://[::1]/x", std::nullopt, "", ""},
        {"https://exa mple.com", std::nullopt, "", ""},
        {"https://example.com/a b", std::nullopt, "", ""},
        {"javascript:alert(1)", std::nullopt, "", ""},
        {"javascript://example.com/%0Aalert(1)", std::nullopt, "", ""},
        {"data:text/html,<b>hola</b>", std::nullopt, "", ""},
        {"file:///etc/passwd", std::nullopt, "", ""},
    };
    for (const WebCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto item = KitItem::web(QString::fromUtf8(c.text));
        ASSERT_EQ(item.has_value(), c.kind.has_value());
        if (!item) {
            continue;
        }
        EXPECT_EQ(item->kind, *c.kind);
        EXPECT_EQ(item->title, QString::fromUtf8(c.title));
        EXPECT_EQ(item->location, QString::fromUtf8(c.location));
        EXPECT_FALSE(item->id.isNull());
    }
}

TEST(KitItemWeb, EveryItemGetsAFreshId) {
    EXPECT_NE(KitItem::web("example.com")->id, KitItem::web("example.com")->id);
}

TEST(KitItemSymbol, FollowsKindAndExtension) {
    const std::pair<KitItem, const char*> cases[] = {
        {{QUuid(), KitItem::Kind::link, "x", "https://a.b"}, "link"},
        {{QUuid(), KitItem::Kind::video, "x", "https://youtu.be/a"}, "play.rectangle.fill"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/Clase.KEY"}, "rectangle.on.rectangle.angled"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/Clase.odp"}, "rectangle.on.rectangle.angled"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/Guía.PDF"}, "doc.richtext"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/foto.heic"}, "photo"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/demo.m4v"}, "film"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/notas.csv"}, "tablecells"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/notas"}, "doc"},
        {{QUuid(), KitItem::Kind::file, "x", "/c.pdf/notas"}, "doc"},
        {{QUuid(), KitItem::Kind::file, "x", "/c/notas.txt"}, "doc"},
    };
    for (const auto& [item, symbol] : cases) {
        SCOPED_TRACE(item.location.toStdString());
        EXPECT_EQ(item.symbol(), QString::fromLatin1(symbol));
    }
}

TEST(KitItemJson, WritesUpperCaseIdsAndEscapedSlashesAndReadsBothSlashForms) {
    const KitItem item{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")), KitItem::Kind::file,
                       QStringLiteral("Guía"), QStringLiteral("/home/profe/Guía.pdf")};
    EXPECT_EQ(item.toJson(), QByteArray(R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","kind":"file",)"
                                        R"("title":"Guía","location":"\/home\/profe\/Guía.pdf"})"));
    EXPECT_EQ(KitItem::fromJson(item.toJson()), item);
    EXPECT_EQ(KitItem::fromJson(R"({"location":"/home/profe/Guía.pdf","title":"Guía","kind":"file",)"
                                R"("id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"})"),
              item);
}

TEST(KitItemJson, RefusesUnknownKindsMissingKeysAndBadIds) {
    const char* broken[] = {
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","kind":"folder","title":"a","location":"b"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","kind":"file","title":"a"})",
        R"({"id":"no-es-un-uuid","kind":"file","title":"a","location":"b"})",
        R"({"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","kind":"file","title":3,"location":"b"})",
        R"(["file"])",
        "{",
    };
    for (const char* json : broken) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(KitItem::fromJson(json).has_value());
    }
}

TEST(ChapterJson, LocationOnlyWhenPresent) {
    const Chapter marker{83.5, QStringLiteral("Marcador 2"), std::nullopt};
    EXPECT_EQ(marker.toJson(), QByteArray(R"({"time":83.5,"title":"Marcador 2"})"));
    EXPECT_EQ(Chapter::fromJson(marker.toJson()), marker);

    const Chapter opened{12.0, QStringLiteral("Guía"), QStringLiteral("https://a.b/c")};
    EXPECT_EQ(opened.toJson(), QByteArray(R"({"time":12,"title":"Guía","location":"https:\/\/a.b\/c"})"));
    EXPECT_EQ(Chapter::fromJson(opened.toJson()), opened);

    const auto nullLocation = Chapter::fromJson(R"({"time":1,"title":"x","location":null})");
    ASSERT_TRUE(nullLocation);
    EXPECT_FALSE(nullLocation->location.has_value());
    EXPECT_FALSE(Chapter::fromJson(R"({"title":"x"})").has_value());
    EXPECT_FALSE(Chapter::fromJson(R"({"time":"1","title":"x"})").has_value());
}

TEST(ChapterJson, ClampsTimesOutOfRange) {
    const std::pair<const char*, double> cases[] = {
        {R"({"time":-5,"title":"x"})", 0.0},
        {R"({"time":1e400,"title":"x"})", Chapter::maxTime},
        {R"({"time":-1e400,"title":"x"})", 0.0},
        {R"({"time":18446744073709551615,"title":"x"})", Chapter::maxTime},
        {R"({"time":1e-400,"title":"x"})", 0.0},
        {R"({"time":7.25,"title":"x\"1e400"})", 7.25},
    };
    for (const auto& [json, time] : cases) {
        SCOPED_TRACE(json);
        const auto chapter = Chapter::fromJson(json);
        ASSERT_TRUE(chapter);
        EXPECT_EQ(chapter->time, time);
    }
}

} // namespace
} // namespace zelvo
