#include "TestSupport.h"
#include "platform/defaults/StoredJson.h"
#include "platform/defaults/UserDefaults.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(UserDefaults, EveryTypeSurvivesTheFileWithItsType) {
    test::TempDir dir;
    const fs::path file = dir.path() / "zelvo-studio" / "defaults.json";
    const QByteArray bytes("\x00\x01\xFEzelvo\n", 9);
    const QVariantMap nested{{"nivel", 2.0}, {"lista", QVariantList{1, "dos", false}}};
    {
        UserDefaults store(file);
        store.set("entero", 2);
        store.set("grande", QVariant::fromValue<qint64>(9007199254740993LL));
        store.set("doble", 2.0);
        store.set("fraccion", 0.1);
        store.set("negativo", -1e-300);
        store.set("si", true);
        store.set("texto", QString::fromUtf8("Cámara \"uno\"\n"));
        store.set("datos", bytes);
        store.set("lista", QVariantList{1, 2.5, "tres", QVariantList{}});
        store.set("mapa", nested);
        store.set("borrado", "x");
        store.set("borrado", QVariant());
    }
    const std::string text = readText(file);
    EXPECT_NE(text.find("\"doble\": 2.0"), std::string::npos) << text;
    EXPECT_NE(text.find("\"entero\": 2,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"$data\""), std::string::npos) << text;

    UserDefaults again(file);
    EXPECT_EQ(again.object("entero").typeId(), QMetaType::LongLong);
    EXPECT_EQ(again.object("entero").toLongLong(), 2);
    EXPECT_EQ(again.object("grande").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(again.object("doble").typeId(), QMetaType::Double);
    EXPECT_EQ(again.object("doble").toDouble(), 2.0);
    EXPECT_EQ(again.object("fraccion").toDouble(), 0.1);
    EXPECT_EQ(again.object("negativo").toDouble(), -1e-300);
    EXPECT_EQ(again.object("si").typeId(), QMetaType::Bool);
    EXPECT_EQ(again.string("texto"), QString::fromUtf8("Cámara \"uno\"\n"));
    EXPECT_EQ(again.data("datos"), bytes);
    const QVariantList list = again.array("lista").value();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[1].typeId(), QMetaType::Double);
    EXPECT_EQ(list[2].toString(), "tres");
    EXPECT_EQ(list[3].typeId(), QMetaType::QVariantList);
    const QVariantMap map = again.dictionary("mapa").value();
    EXPECT_EQ(map.value("nivel").typeId(), QMetaType::Double);
    EXPECT_EQ(map.value("lista").toList().size(), 3);
    EXPECT_FALSE(again.contains("borrado"));
    EXPECT_EQ(again.dictionaryRepresentation().size(), 10);
}

TEST(UserDefaults, ReadingsConvertLikeAPropertyListStore) {
    test::TempDir dir;
    UserDefaults store(dir.path() / "defaults.json");
    struct Row {
        const char* key;
        QVariant value;
        std::optional<QString> string;
        int64_t integer;
        double number;
        bool boolean;
    };
    const std::vector<Row> rows{
        {"entero", 42, "42", 42, 42, true},
        {"cero", 0, "0", 0, 0, false},
        {"doble", 2.75, "2.75", 2, 2.75, true},
        {"negativo", -2.75, "-2.75", -2, -2.75, true},
        {"doble entero", 3.0, "3", 3, 3, true},
        {"verdadero", true, std::nullopt, 1, 1, true},
        {"falso", false, std::nullopt, 0, 0, false},
        {"texto numero", " 17 ", " 17 ", 17, 17, true},
        {"texto fraccion", "3.9", "3.9", 3, 3.9, true},
        {"texto cero", "0", "0", 0, 0, false},
        {"texto YES", "YES", "YES", 0, 0, true},
        {"texto true", "True", "True", 0, 0, true},
        {"texto t", "t", "t", 0, 0, true},
        {"texto no", "no", "no", 0, 0, false},
        {"texto vacio", "", "", 0, 0, false},
        {"datos", QByteArray("1"), std::nullopt, 0, 0, false},
        {"lista", QVariantList{1}, std::nullopt, 0, 0, false},
    };
    for (const Row& row : rows) {
        store.set(row.key, row.value);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(store.string(row.key), row.string);
        EXPECT_EQ(store.integer(row.key), row.integer);
        EXPECT_EQ(store.doubleValue(row.key), row.number);
        EXPECT_EQ(store.boolean(row.key), row.boolean);
    }
    EXPECT_EQ(store.string("ausente"), std::nullopt);
    EXPECT_EQ(store.integer("ausente"), 0);
    EXPECT_EQ(store.doubleValue("ausente"), 0);
    EXPECT_FALSE(store.boolean("ausente"));
    EXPECT_FALSE(store.dictionary("entero").has_value());
    EXPECT_FALSE(store.array("entero").has_value());
    EXPECT_FALSE(store.data("entero").has_value());
    store.set("enorme", 1e300);
    EXPECT_EQ(store.integer("enorme"), std::numeric_limits<int64_t>::max());
}

TEST(UserDefaults, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    const std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    const std::string large = "{\"a\": \"" + std::string(StoredJson::kMaxBytes, 'x') + "\"}";
    const std::string brackets(50 * 1024 * 1024, '[');
    const std::vector<std::string> damaged{
        "{\"mode\": \"screen\", \"fps60\": tr",  // truncated
        "esto no es JSON",
        "[1, 2, 3]",
        "42",
        "",
        "{\"a\": 1} {\"b\": 2}",
        deep,
        large,
        brackets,
    };
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content.substr(0, 40));
        test::TempDir dir;
        const fs::path file = dir.path() / "defaults.json";
        writeText(file, content);
        {
            UserDefaults store(file);
            EXPECT_TRUE(store.dictionaryRepresentation().isEmpty());
            ASSERT_TRUE(store.setAside().has_value());
            EXPECT_FALSE(store.setAside()->reason.empty());
            store.set("mode", "cam");
        }
        const std::vector<fs::path> files = filesIn(dir.path());
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0], file);
        EXPECT_EQ(files[1].filename().string().rfind("defaults.json.bad-", 0), 0u) << files[1];
        EXPECT_TRUE(readText(files[1]) == content);
        EXPECT_EQ(UserDefaults(file).string("mode"), "cam");
    }
}

TEST(UserDefaults, ASecondDamagedFileDoesNotReplaceTheFirst) {
    test::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    writeText(file, "primero{");
    UserDefaults first(file);
    writeText(file, "segundo{");
    UserDefaults second(file);
    std::vector<std::string> kept;
    for (const fs::path& path : filesIn(dir.path())) {
        kept.push_back(readText(path));
    }
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"primero{", "segundo{"}));
}

TEST(UserDefaults, WritesReplaceTheFileWholeInTheBackground) {
    test::TempDir dir;
    const fs::path file = dir.path() / "zelvo-studio" / "defaults.json";
    UserDefaults store(file);
    store.set("uno", 1);
    store.synchronize();
    const std::string before = readText(file);

    // A second name on the old file: an in-place rewrite would change what it shows, a rename does not.
    const fs::path oldName = dir.path() / "anterior.json";
    fs::create_hard_link(file, oldName);
    for (int i = 0; i < 50; ++i) {
        store.set("uno", i);
        store.set(QStringLiteral("clave%1").arg(i), i);
    }
    // No synchronize: the background flush writes the burst on its own.
    ASSERT_TRUE(test::waitUntil([&] { return UserDefaults(file).integer("clave49") == 49; }, 10s));
    EXPECT_EQ(readText(oldName), before);
    EXPECT_EQ(UserDefaults(file).integer("uno"), 49);
    EXPECT_EQ(filesIn(file.parent_path()).size(), 1u) << "a temporary file was left behind";
}

TEST(UserDefaults, ConcurrentWritersAndReadersLoseNothing) {
    test::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    constexpr int threads = 8;
    constexpr int keysPerThread = 300;
    {
        UserDefaults store(file);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&store, t] {
                for (int k = 0; k < keysPerThread; ++k) {
                    const QString key = QStringLiteral("t%1.k%2").arg(t).arg(k);
                    store.set(key, k);
                    store.set(QStringLiteral("comun"), t);
                    (void)store.integer(key);
                    (void)store.dictionaryRepresentation();
                    if (k % 50 == 0) {
                        store.synchronize();
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
    UserDefaults again(file);
    EXPECT_EQ(again.dictionaryRepresentation().size(), threads * keysPerThread + 1);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(again.integer(QStringLiteral("t%1.k%2").arg(t).arg(keysPerThread - 1)), keysPerThread - 1);
    }
}

TEST(UserDefaults, StandardStoreFollowsTheChosenFile) {
    test::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    writeText(file, "{\"cameraID\": \"uno\"}");
    UserDefaults::setStandardFile(file);
    EXPECT_EQ(UserDefaults::standard().file(), file);
    EXPECT_EQ(UserDefaults::standard().string("cameraID"), "uno");
    UserDefaults::standard().set("micID", "dos");

    // The next store on the same file is read fresh, with what the previous one wrote.
    UserDefaults::setStandardFile(file);
    EXPECT_EQ(UserDefaults::standard().string("micID"), "dos");

    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/configuracion");
    EXPECT_EQ(UserDefaults::defaultFile(), fs::path("/tmp/configuracion/zelvo-studio/defaults.json"));
    qputenv("XDG_CONFIG_HOME", "relativa");
    EXPECT_EQ(UserDefaults::defaultFile().filename(), "defaults.json");
    EXPECT_TRUE(UserDefaults::defaultFile().is_absolute());
    if (saved.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", saved);
    }
    UserDefaults::setStandardFile(std::nullopt);
}

TEST(UserDefaults, TheSizeForeseenIsTheFileWrittenOrMore) {
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x");
    const QByteArray bytes("\x00\x01\xFEzelvo\n", 9);
    const QVariantMap profile{{"x", 1}, {"lista", QVariantList{1, "dos", QVariantList{}}}};
    const QVariantMap profiles{{"A", profile}, {"B", QVariantMap()}};
    struct Case {
        const char* name;
        QVariantMap values;
        bool exact;
    };
    const std::vector<Case> cases{
        {"empty", {}, true},
        {"texts and their escapes",
         {{"texto", QString::fromUtf8("Cámara \"uno\"\\ \t\n\r\b\f\x01\x1f\x7f € \U0001F600")},
          {QString::fromUtf8("clave ñ"), ""}},
         true},
        {"numbers, flags and data",
         {{"entero", -1234567}, {"cero", 0}, {"si", true}, {"no", false}, {"datos", bytes}, {"vacio", QByteArray()}},
         true},
        {"nested", {{"perfiles", profiles}}, true},
        {"doubles count as their longest form",
         {{"doble", 2.0}, {"fraccion", 0.1}, {"grande", -1.7976931348623157e308}},
         false},
        {"a lone surrogate", {{"roto", lone}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir.path() / "defaults.json";
        UserDefaults store(file);
        for (auto it = c.values.cbegin(); it != c.values.cend(); ++it) {
            store.set(it.key(), it.value());
        }
        // Changes count as made: one key added, one removed.
        store.set("quitada", "abc");
        const std::size_t foreseen = store.fileSizeWith({{"quitada", QVariant()}, {"nueva", "añadida"}});
        store.remove("quitada");
        store.set("nueva", "añadida");
        store.synchronize();
        const std::size_t written = fs::file_size(file);
        if (c.exact) {
            EXPECT_EQ(foreseen, written) << readText(file);
        } else {
            EXPECT_GE(foreseen, written) << readText(file);
            EXPECT_LE(foreseen, written + 64);
        }
        EXPECT_EQ(store.fileSizeWith({}), foreseen);
    }
}

TEST(UserDefaults, AFileTooLargeToReadBackIsNeverWritten) {
    test::TempDir dir;
    const fs::path file = dir.path() / "defaults.json";
    {
        UserDefaults store(file);
        store.set("mode", "cam");
        store.synchronize();
        store.set("enorme", QString(static_cast<qsizetype>(UserDefaults::maxFileSize()), QLatin1Char('x')));
        store.set("mode", "screen");
        EXPECT_GT(store.fileSizeWith({}), UserDefaults::maxFileSize());
        store.synchronize();
        EXPECT_EQ(UserDefaults(file).string("mode"), "cam") << "the file keeps what it held";
        // Once the large value is gone, writes reach the file again.
        store.remove("enorme");
    }
    UserDefaults again(file);
    EXPECT_FALSE(again.setAside().has_value());
    EXPECT_FALSE(again.contains("enorme"));
    EXPECT_EQ(again.string("mode"), "screen");
}
