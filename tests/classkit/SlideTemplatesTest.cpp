#include "TestSupport.h"
#include "BuildPaths.h"
#include "classkit/SlideTemplates.h"

#include <gtest/gtest.h>

#include <fstream>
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

TEST_F(SlideTemplatesTest, ShippedTemplatesAreThere) {
    // The program's own resources hold the templates reveal() hands out.
    SlideTemplates::reveal(fs::path(ZELVO_SOURCE_RESOURCES) / "plantillas", destination);
    int svgs = 0;
    for (const auto& entry : fs::directory_iterator(destination)) {
        svgs += entry.path().extension() == ".svg" ? 1 : 0;
    }
    EXPECT_GE(svgs, 3);
}

} // namespace
} // namespace zelvo
