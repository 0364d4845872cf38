#include "library/Sidecar.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelvo {

namespace {

LibraryMetaMap sampleEntries() {
    LibraryMetaMap entries;
    entries["Clase 3.mp4"] = {83.5, {12.25, 40.0}, QStringList{"Marcador 1", "Guía/repaso"},
                              QStringLiteral("https://drive.google.com/file/d/AbC/view?usp=sharing")};
    entries["Grabación 7 mar 2026 a las 09.05.mp4"] = {0, {}, std::nullopt, std::nullopt};
    return entries;
}

} // namespace

// Written by hand: one compact object, file names as member names, "/" as "\/", the optional keys
// only where present. Our encoder orders keys by name.
constexpr const char* kGolden =
    R"({"Clase 3.mp4":{"driveLink":"https:\/\/drive.google.com\/file\/d\/AbC\/view?usp=sharing",)"
    R"("duration":83.5,"markers":[12.25,40.0],"titles":["Marcador 1","Guía\/repaso"]},)"
    R"("Grabación 7 mar 2026 a las 09.05.mp4":{"duration":0.0,"markers":[]}})";

TEST(SidecarTest, EncodesTheGoldenFile) {
    EXPECT_EQ(Sidecar::encode(sampleEntries()).toStdString(), kGolden);
}

TEST(SidecarTest, DecodesTheGoldenFileAndPlainSlashes) {
    const Sidecar::Contents golden = Sidecar::decode(kGolden);
    EXPECT_FALSE(golden.damaged);
    EXPECT_EQ(golden.entries, sampleEntries());

    const Sidecar::Contents plain = Sidecar::decode(
        R"({"a.mp4":{"markers":[],"duration":2,"driveLink":"https://x.test/a","extra":{"b":1}}})");
    EXPECT_FALSE(plain.damaged);
    ASSERT_EQ(plain.entries.count("a.mp4"), 1u);
    EXPECT_EQ(plain.entries.at("a.mp4").driveLink, QStringLiteral("https://x.test/a"));
    EXPECT_EQ(plain.entries.at("a.mp4").duration, 2.0);
}

TEST(SidecarTest, AnEntryThatFailsKeepsEveryOther) {
    struct Case {
        const char* name;
        const char* entry;
    };
    const Case cases[] = {
        {"markers missing", R"({"duration":4})"},
        {"duration missing", R"({"markers":[]})"},
        {"duration as text", R"({"duration":"4","markers":[]})"},
        {"marker as text", R"({"duration":4,"markers":["1"]})"},
        {"titles not a list", R"({"duration":4,"markers":[],"titles":"a"})"},
        {"link not text", R"({"duration":4,"markers":[],"driveLink":3})"},
        {"entry not an object", R"([4])"},
    };
    for (const Case& c : cases) {
        const QByteArray bytes = QByteArray(R"({"bien.mp4":{"duration":7.5,"markers":[1],"titles":null},"mal.mp4":)") +
                                 c.entry + "}";
        const Sidecar::Contents contents = Sidecar::decode(bytes);
        EXPECT_TRUE(contents.damaged) << c.name;
        EXPECT_EQ(contents.entries.count("mal.mp4"), 0u) << c.name;
        ASSERT_EQ(contents.entries.count("bien.mp4"), 1u) << c.name;
        EXPECT_EQ(contents.entries.at("bien.mp4"), (LibraryMeta{7.5, {1}, std::nullopt, std::nullopt})) << c.name;
    }
}

TEST(SidecarTest, AFileThatIsNoObjectIsDamagedAndEmpty) {
    const QByteArray deep = "{\"a.mp4\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
    const QByteArray large = "{\"a.mp4\":{\"duration\":1,\"markers\":[]},\"b\":\"" +
                             QByteArray(16 * 1024 * 1024, 'x') + "\"}";
    for (const QByteArray& bytes : {QByteArray(""), QByteArray("{"), QByteArray("[]"), QByteArray("null"),
                                    QByteArray(50 * 1024 * 1024, '['), deep, large}) {
        const Sidecar::Contents contents = Sidecar::decode(bytes);
        EXPECT_TRUE(contents.damaged) << bytes.left(40).toStdString();
        EXPECT_TRUE(contents.entries.empty()) << bytes.left(40).toStdString();
    }
}

TEST(SidecarTest, ADamagedFileKeepsTheEntriesBeforeTheDamage) {
    const QByteArray whole = Sidecar::encode(sampleEntries());
    struct Case {
        const char* name;
        QByteArray bytes;
        size_t kept;
    };
    const Case cases[] = {
        {"last brace missing", whole.chopped(1), 2},
        {"cut inside the second entry", whole.left(whole.indexOf("\"markers\":[]")), 1},
        {"cut inside the first entry", whole.left(20), 0},
        {"damage after the first entry", whole.left(whole.indexOf("\"Grabaci")) + "\"x\": nada}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sidecar::Contents contents = Sidecar::decode(c.bytes);
        EXPECT_TRUE(contents.damaged);
        EXPECT_EQ(contents.entries.size(), c.kept);
        for (const auto& [name, meta] : contents.entries) {
            EXPECT_EQ(meta, sampleEntries().at(name)) << name;
        }
    }
}

TEST(SidecarTest, TimesOutOfRangeAreClamped) {
    const Sidecar::Contents contents =
        Sidecar::decode(R"({"a.mp4":{"duration":-3,"markers":[-1,1e300,2.5]},"b.mp4":{"duration":1e300,"markers":[]}})");
    EXPECT_FALSE(contents.damaged);
    EXPECT_EQ(contents.entries.at("a.mp4").duration, 0.0);
    EXPECT_EQ(contents.entries.at("a.mp4").markers, (std::vector<double>{0, Sidecar::kMaxSeconds, 2.5}));
    EXPECT_EQ(contents.entries.at("b.mp4").duration, Sidecar::kMaxSeconds);

    EXPECT_EQ(Sidecar::clampSeconds(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(Sidecar::clampSeconds(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(Sidecar::clampSeconds(12.5), 12.5);
}

} // namespace zelvo
