#include "TestSupport.h"
#include "BuildPaths.h"
#include "classkit/SlideTemplates.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The designs as the template script draws them, in fractions of a 16:9 slide: where the title and the
// content go, the title's size, and the camera's place (a circle's diameter is a fraction of the height).
struct Box {
    double x, y, w, h;
};
struct Design {
    const char* name;
    Box title;
    int titlePoints;
    Box body;
    bool roundCamera;
    Box camera;
};
constexpr double slideAspect = 16.0 / 9.0;
const Design designs[] = {
    {"Portada", {0.07, 0.30, 0.58, 0.20}, 44, {0.07, 0.52, 0.58, 0.14}, true, {0.70, 0.50, 0.40 / slideAspect, 0.40}},
    {"Contenido con cámara a la derecha", {0.05, 0.07, 0.57, 0.14}, 36, {0.05, 0.24, 0.57, 0.68}, false,
     {2.0 / 3.0, 0.0, 1.0 / 3.0, 1.0}},
    {"Contenido con burbuja en la esquina", {0.05, 0.07, 0.90, 0.14}, 36, {0.05, 0.24, 0.64, 0.68}, true,
     {0.765, 0.58, 0.36 / slideAspect, 0.36}},
};
constexpr int bodyPoints = 24;
const QColor ink(0x0F, 0x2A, 0x21);

// Renders at 40 pixels a centimetre: a slide of 28 × 15.75 cm is 1120 × 630 pixels.
constexpr int renderWidth = 1120;
constexpr int renderHeight = 630;
constexpr double pixelsPerPoint = 40.0 * 2.54 / 72.0;

int luma(QRgb pixel) { return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel)) / 1000; }

QRectF onSlide(const Box& box, double grow = 0) {
    return QRectF(box.x * renderWidth, box.y * renderHeight, box.w * renderWidth, box.h * renderHeight)
        .adjusted(-grow, -grow, grow, grow);
}

bool inCamera(const Design& design, QPointF point, double grow) {
    const QRectF area = onSlide(design.camera);
    if (!design.roundCamera) {
        return area.adjusted(-grow, -grow, grow, grow).contains(point);
    }
    const QPointF offset = point - area.center();
    return std::hypot(offset.x(), offset.y()) <= area.width() / 2 + grow;
}

// The text drawn inside one box: its bounds, the mean colour of its solid pixels and its typical stroke
// width (the median length of the dark runs along its rows).
struct Text {
    QRect bounds;
    QColor solid;
    double strokeWidth = 0;
};

Text textIn(const QImage& image, const QRectF& box) {
    const QRect area = box.toAlignedRect().intersected(image.rect());
    Text text;
    long red = 0, green = 0, blue = 0, solid = 0;
    std::vector<int> runs;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int run = 0;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            const bool dark = x <= area.right() && luma(row[x]) < 128;
            if (dark) {
                ++run;
                text.bounds |= QRect(x, y, 1, 1);
                if (luma(row[x]) < 60) {
                    red += qRed(row[x]), green += qGreen(row[x]), blue += qBlue(row[x]), ++solid;
                }
            } else if (run > 0) {
                runs.push_back(run);
                run = 0;
            }
        }
    }
    if (solid > 0) {
        text.solid = QColor(int(red / solid), int(green / solid), int(blue / solid));
    }
    if (!runs.empty()) {
        std::nth_element(runs.begin(), runs.begin() + long(runs.size() / 2), runs.end());
        text.strokeWidth = runs[runs.size() / 2];
    }
    return text;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Each slide of a template, as LibreOffice draws it with text in its title and content, shows the text
// where its design puts it, in the design's colour, size and weight, and the camera's label inside the
// camera's place; nothing is drawn anywhere else.
void expectDrawnAsDesigned(const QImage& slide, const Design& design) {
    const Text title = textIn(slide, onSlide(design.title, 4));
    ASSERT_FALSE(title.bounds.isEmpty()) << "no title";
    const double titleEm = design.titlePoints * pixelsPerPoint;
    // Left-aligned: the text starts at the box's left edge, inside its inner margin.
    EXPECT_NEAR(title.bounds.left() - onSlide(design.title).left(), 8, 10) << "title's left edge";
    EXPECT_TRUE(near(title.solid, ink, 10)) << "title colour " << title.solid.name().toStdString();
    EXPECT_GE(title.strokeWidth / titleEm, 0.115) << "title not bold";

    const Text body = textIn(slide, onSlide(design.body, 4));
    ASSERT_FALSE(body.bounds.isEmpty()) << "no content";
    const double bodyEm = bodyPoints * pixelsPerPoint;
    EXPECT_NEAR(body.bounds.left() - onSlide(design.body).left(), 8, 10) << "content's left edge";
    EXPECT_TRUE(near(body.solid, ink, 10)) << "content colour " << body.solid.name().toStdString();
    // One line of text without descenders stands about three quarters of its size high.
    EXPECT_NEAR(body.bounds.height() / bodyEm, 0.7, 0.2) << "content size";
    EXPECT_LT(body.strokeWidth / bodyEm, 0.115) << "content heavier than regular text of its size";

    const double cameraInset = (design.roundCamera ? 0.15 * onSlide(design.camera).width() / 2
                                                   : 0.04 * onSlide(design.camera).width());
    int label = 0, labelInBrandColour = 0, stray = 0;
    for (int y = 0; y < slide.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(slide.constScanLine(y));
        for (int x = 0; x < slide.width(); ++x) {
            const QPointF point(x + 0.5, y + 0.5);
            if (inCamera(design, point, -cameraInset) && luma(row[x]) < 160) {
                ++label;
                labelInBrandColour += qGreen(row[x]) - qRed(row[x]) > 50 ? 1 : 0;
            }
            const bool placed = onSlide(design.title, 6).contains(point) || onSlide(design.body, 6).contains(point) ||
                                inCamera(design, point, 6);
            stray += luma(row[x]) < 230 && !placed ? 1 : 0;
        }
    }
    EXPECT_GE(label, 100) << "no camera label";
    EXPECT_GE(labelInBrandColour, label * 9 / 10) << "camera label not in the brand colour";
    EXPECT_EQ(stray, 0) << "pixels drawn outside the title, the content and the camera's place";
}

QString libreOffice() {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    return office.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("soffice")) : office;
}

TEST_F(SlideTemplatesTest, LibreOfficeDrawsEachDesignAsPlanned) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QString office = libreOffice();
    const QString pdfToPng = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (python.isEmpty() || office.isEmpty() || pdfToPng.isEmpty()) {
        GTEST_SKIP() << "python3, LibreOffice and pdftoppm are needed to draw the templates";
    }
    // The shipped files leave the slides empty for the user, and empty placeholders are not drawn: the
    // script writes the same files with the prompts typed in.
    const fs::path written = dir.path() / "con-texto";
    const fs::path script = fs::path(ZELVO_SOURCE_RESOURCES).parent_path() / "scripts" / "make-templates";
    ASSERT_EQ(run(python, {QString::fromStdString(script.string()), QStringLiteral("--with-text"),
                           QString::fromStdString(written.string())},
                  60000),
              0);
    const fs::path profile = dir.path() / "perfil";
    for (const auto& name : templateFiles) {
        SCOPED_TRACE(name);
        const fs::path out = dir.path() / fs::path(name).extension().string().substr(1);
        const QStringList arguments = {
            QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(QString::fromStdString(profile.string())).toString(),
            QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
            QString::fromStdString(out.string()), QString::fromStdString((written / name).string())};
        ASSERT_EQ(run(office, arguments, 180000), 0);
        const fs::path pdf = out / (fs::path(name).stem().string() + ".pdf");
        ASSERT_EQ(run(pdfToPng, {QStringLiteral("-png"), QStringLiteral("-scale-to-x"), QString::number(renderWidth),
                                 QStringLiteral("-scale-to-y"), QString::number(renderHeight),
                                 QString::fromStdString(pdf.string()),
                                 QString::fromStdString((out / "diapositiva").string())},
                      60000),
                  0);
        for (std::size_t i = 0; i < std::size(designs); ++i) {
            SCOPED_TRACE(designs[i].name);
            const fs::path png = out / ("diapositiva-" + std::to_string(i + 1) + ".png");
            const QImage slide = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(slide.size(), QSize(renderWidth, renderHeight));
            expectDrawnAsDesigned(slide, designs[i]);
        }
        EXPECT_FALSE(fs::exists(out / ("diapositiva-" + std::to_string(std::size(designs) + 1) + ".png")));
    }
}

} // namespace
} // namespace zelvo
