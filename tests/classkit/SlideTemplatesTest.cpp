#include "TestSupport.h"
#include "BuildPaths.h"
#include "classkit/SlideTemplates.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace zelvo {
namespace {

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SlideTemplatesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path source = dir.path() / "plantillas";
    fs::path destination = dir.path() / "Documentos" / "Zelvo Studio" / "Plantillas";
    std::vector<QUrl> opened;

    SlideTemplatesTest() {
        SlideTemplates::setOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~SlideTemplatesTest() override { SlideTemplates::setOpener(nullptr); }
};

TEST_F(SlideTemplatesTest, FirstRevealCopiesEverythingAndOpensTheFolder) {
    write(source / "Portada.svg", "portada");
    write(source / ".oculta", "oculta");
    write(source / "Tema" / "Contenido.svg", "contenido");
    SlideTemplates::reveal(source, destination);
    EXPECT_EQ(read(destination / "Portada.svg"), "portada");
    EXPECT_EQ(read(destination / ".oculta"), "oculta");
    EXPECT_EQ(read(destination / "Tema" / "Contenido.svg"), "contenido");
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(destination.string()))});
    // Nothing of the copying is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(destination)) {
        ++entries;
    }
    EXPECT_EQ(entries, 3);
}

TEST_F(SlideTemplatesTest, UserCopiesAreKeptAndMissingOnesCopiedAgain) {
    write(source / "Portada.svg", "nueva portada");
    write(source / "Contenido.svg", "contenido");
    write(source / "Renombrada.svg", "renombrada");
    write(destination / "Portada.svg", "mi portada editada");
    write(destination / "Vieja.svg", "nombre anterior");
    SlideTemplates::reveal(source, destination);
    EXPECT_EQ(read(destination / "Portada.svg"), "mi portada editada");
    EXPECT_EQ(read(destination / "Contenido.svg"), "contenido");
    EXPECT_EQ(read(destination / "Renombrada.svg"), "renombrada");
    EXPECT_EQ(read(destination / "Vieja.svg"), "nombre anterior");

    fs::remove(destination / "Contenido.svg");
    SlideTemplates::reveal(source, destination);
    EXPECT_EQ(read(destination / "Contenido.svg"), "contenido");
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(SlideTemplatesTest, EmptyOrMissingSourceStillMakesAndOpensTheFolder) {
    fs::create_directories(source);
    SlideTemplates::reveal(source, destination);
    EXPECT_TRUE(fs::is_directory(destination));
    EXPECT_TRUE(fs::is_empty(destination));

    SlideTemplates::reveal(dir.path() / "no-existe", destination);
    EXPECT_EQ(opened.size(), 2u);
}

const fs::path shippedTemplates() { return fs::path(ZELVO_SOURCE_RESOURCES) / "plantillas"; }

const std::vector<std::string> templateFiles = {"Zelvo - Plantilla de clase.pptx", "Zelvo - Plantilla de clase.odp"};

// Runs a program with an argument list; its exit code, or -1 when it did not run to its end.
int run(const QString& program, const QStringList& arguments, int limitMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST_F(SlideTemplatesTest, ShippedTemplatesAreThoseTheScriptWrites) {
    SlideTemplates::reveal(shippedTemplates(), destination);
    for (const auto& name : templateFiles) {
        EXPECT_TRUE(fs::is_regular_file(destination / name)) << name;
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 is needed to run the template script";
    }
    const fs::path written = dir.path() / "escritas";
    const fs::path script = fs::path(ZELVO_SOURCE_RESOURCES).parent_path() / "scripts" / "make-templates";
    ASSERT_EQ(run(python, {QString::fromStdString(script.string()), QString::fromStdString(written.string())}, 60000), 0);
    for (const auto& name : templateFiles) {
        EXPECT_EQ(read(written / name), read(shippedTemplates() / name)) << name << " is out of date: run scripts/make-templates";
    }
}

// Each template opens in LibreOffice and gives one page per design.
TEST_F(SlideTemplatesTest, LibreOfficeOpensEachTemplate) {
    QString office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (office.isEmpty()) {
        office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    }
    if (office.isEmpty()) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    const fs::path profile = dir.path() / "perfil";
    const fs::path out = dir.path() / "pdf";
    for (const auto& name : templateFiles) {
        const QStringList arguments = {
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(QString::fromStdString(profile.string())).toString(),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
            QString::fromStdString(out.string()), QString::fromStdString((shippedTemplates() / name).string())};
        ASSERT_EQ(run(office, arguments, 180000), 0) << name;
        const fs::path pdf = out / (fs::path(name).stem().string() + ".pdf");
        ASSERT_TRUE(fs::is_regular_file(pdf)) << name;
        const std::string text = read(pdf);
        static const std::regex page(R"(/Type\s*/Page(?!s))");
        const auto pages = std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator());
        EXPECT_EQ(pages, 3) << name;
    }
}

} // namespace
} // namespace zelvo
