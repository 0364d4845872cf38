#include "settings/DiagLog.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace zelvo;

namespace {

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

const std::regex entry(R"((\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z) (.*))");

class DiagLogTest : public ::testing::Test {
protected:
    void TearDown() override { DiagLog::setFile(std::nullopt); }
    test::TempDir dir;
};

} // namespace

TEST_F(DiagLogTest, CreatesTheFolderAndAppendsTimedLines) {
    const auto file = dir.path() / "state" / "Zelvo Studio" / "app.log";
    DiagLog::setFile(file);
    EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));

    DiagLog::write("permiso pantalla OK (preflight=true)");
    const auto first = lines(readAll(file));
    ASSERT_EQ(first.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first[0], match, entry)) << first[0];
    EXPECT_EQ(match[2], "permiso pantalla OK (preflight=true)");

    DiagLog::write(QString::fromUtf8("atajo 3 no disponible (acceso)"));
    DiagLog::write(std::string("dos\nlíneas"));
    const std::string text = readAll(file);
    EXPECT_EQ(text.substr(0, first[0].size() + 1), first[0] + "\n");
    const auto all = lines(text);
    ASSERT_EQ(all.size(), 4u);
    ASSERT_TRUE(std::regex_match(all[1], match, entry));
    EXPECT_EQ(match[2], "atajo 3 no disponible (acceso)");
    EXPECT_TRUE(std::regex_match(all[2], entry));
    EXPECT_EQ(all[3], "líneas");
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(DiagLogTest, KeepsWhatTheFileHeldBefore) {
    const auto file = dir.path() / "app.log";
    std::ofstream(file) << "2020-01-01T00:00:00Z antes\n";
    DiagLog::setFile(file);
    DiagLog::write("después");
    const auto all = lines(readAll(file));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], "2020-01-01T00:00:00Z antes");
    EXPECT_TRUE(all[1].ends_with(" después"));
}

TEST_F(DiagLogTest, ConcurrentWritersLoseAndMixNothing) {
    const auto file = dir.path() / "app.log";
    DiagLog::setFile(file);
    constexpr int threads = 6;
    constexpr int perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) {
                DiagLog::write("hilo " + std::to_string(t) + " línea " + std::to_string(i) + std::string(200, 'x'));
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    std::set<std::string> seen;
    for (const auto& line : lines(readAll(file))) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, entry)) << line;
        seen.insert(match[2]);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perThread));
}

TEST_F(DiagLogTest, DefaultFileLivesInTheStateFolder) {
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    EXPECT_EQ(DiagLog::defaultFile(), dir.path() / "Zelvo Studio" / "app.log");
    setenv("XDG_STATE_HOME", "relativo", 1); // not absolute: ignored, as the XDG rules say
    EXPECT_TRUE(DiagLog::defaultFile().string().ends_with("/.local/state/Zelvo Studio/app.log"));
    if (old != nullptr) {
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}
