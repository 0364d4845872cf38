#include "library/DriveLinkSection.h"

#include "TestSupport.h"
#include "theme/StyledButton.h"

#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zelvo {

namespace fs = std::filesystem;

namespace {

const QString explanation =
    QStringLiteral("Se guarda en Mi unidad › Zelvo Studio y obtienes un enlace para compartir.");
const QString link = QStringLiteral("https://drive.google.com/file/d/1aB2cD3eF4gH5iJ6kL7mN8oP9qR0/view?usp=sharing");

DriveShare::Environment quietEnvironment(std::vector<QUrl>* opened) {
    DriveShare::Environment env;
    env.home = "/nonexistent";
    env.isInstalled = [] { return false; };
    env.openDriveApp = [] {};
    env.openURL = [opened](const QUrl& url) { opened->push_back(url); };
    env.reveal = [](const fs::path&) {};
    env.setPasteboard = [](const QString&) {};
    env.clock = [] { return 0.0; };
    env.sleep = [](double, const std::function<bool()>&) {};
    return env;
}

} // namespace

TEST(DriveLinkSectionTest, ShowsTheStatusOfItsRecording) {
    struct Case {
        const char* name;
        std::optional<DriveShare::Status> status;
        bool storedLink;
        QString title;
        QString symbol;
        bool enabled;
        QStringList lines;
    };
    const QString manualInFolder = QStringLiteral(
        "Drive no informó el enlace automáticamente. En la página de Drive que se abrió (Mi unidad › Zelvo Studio): "
        "clic derecho sobre el video › Compartir › Copiar enlace.");
    const QString manualInMyDrive = QStringLiteral(
        "Drive no informó el enlace automáticamente. En la página de Drive que se abrió (Mi unidad), abre la carpeta "
        "Zelvo Studio: clic derecho sobre el video › Compartir › Copiar enlace.");
    const QString failure = QStringLiteral("No se pudo copiar a Google Drive: No queda espacio en el disco.");
    const QString hint = QStringLiteral("Que cualquiera con el enlace pueda verlo…");
    const std::vector<Case> cases = {
        {"fresh", std::nullopt, false, "Enlace de Google Drive", "link.badge.plus", true, {explanation}},
        {"stored link", std::nullopt, true, "Copiar enlace de Drive", "link", true, {}},
        {"copying", DriveShare::Copying{}, false, "Copiando a Drive…", "progress", false, {explanation}},
        {"copying with link", DriveShare::Copying{}, true, "Copiando a Drive…", "progress", false, {}},
        {"copying, 42 % done", DriveShare::Copying{42}, false, "Copiando a Drive… 42 %", "progress", false,
         {explanation}},
        {"uploading", DriveShare::Uploading{0}, false, "Subiendo…", "progress", false,
         {"Subiendo a Google Drive… 0 s. El enlace se copiará solo al terminar."}},
        {"uploading later", DriveShare::Uploading{14}, false, "Subiendo…", "progress", false,
         {"Subiendo a Google Drive… 14 s. El enlace se copiará solo al terminar."}},
        {"ready", DriveShare::Ready{link}, true, "Copiar enlace de Drive", "link", true,
         {"Enlace copiado. Pégalo donde quieras.", link, hint}},
        {"manual, My Drive opened", DriveShare::Manual{"/x/Clase.mp4", false}, false, "Enlace de Google Drive",
         "link.badge.plus", true, {manualInMyDrive}},
        {"manual, folder opened", DriveShare::Manual{"/x/Clase.mp4", true}, false, "Enlace de Google Drive",
         "link.badge.plus", true, {manualInFolder}},
        {"failed", DriveShare::Failed{failure}, false, "Enlace de Google Drive", "link.badge.plus", true, {failure}},
    };
    std::vector<QUrl> opened;
    DriveShare drive(quietEnvironment(&opened));
    for (const auto& c : cases) {
        Recording recording;
        recording.url = "/v/Clase.mp4";
        if (c.storedLink) {
            recording.driveLink = link;
        }
        drive.status = c.status ? std::map<fs::path, DriveShare::Status>{{recording.url, *c.status}}
                                : std::map<fs::path, DriveShare::Status>{};
        DriveLinkSection section(recording, drive);
        EXPECT_EQ(section.button()->text(), c.title) << c.name;
        EXPECT_EQ(section.buttonSymbol(), c.symbol) << c.name;
        EXPECT_EQ(section.button()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(section.lineTexts(), c.lines) << c.name;
        EXPECT_EQ(DriveLinkSection::buttonTitle(c.status, c.storedLink), c.title) << c.name;
    }
}

TEST(DriveLinkSectionTest, FollowsTheServiceAndTheStoredRow) {
    std::vector<QUrl> opened;
    DriveShare drive(quietEnvironment(&opened));
    Recording recording;
    recording.url = "/v/Clase.mp4";
    DriveLinkSection section(recording, drive);
    section.resize(266, 200);

    // Another recording's status changes nothing here.
    drive.status = std::map<fs::path, DriveShare::Status>{{"/v/Otra.mp4", DriveShare::Copying{}}};
    EXPECT_TRUE(section.button()->isEnabled());

    drive.status = std::map<fs::path, DriveShare::Status>{{recording.url, DriveShare::Uploading{2}}};
    EXPECT_EQ(section.button()->text(), QStringLiteral("Subiendo…"));

    const QString longLink = link + QString(300, QLatin1Char('x'));
    drive.status = std::map<fs::path, DriveShare::Status>{{recording.url, DriveShare::Ready{longLink}}};
    recording.driveLink = longLink;
    section.setRecording(recording);
    EXPECT_EQ(section.button()->text(), QStringLiteral("Copiar enlace de Drive"));
    // The field keeps the whole link for selecting and copying, however it is drawn.
    EXPECT_EQ(section.linkField()->text(), longLink);
    section.linkField()->selectAll();
    EXPECT_EQ(section.linkField()->selectedText(), longLink);

    section.hintButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://drive.google.com/drive/my-drive"));

    // The main button shares the recording: here, with a stored link, that is copying it again.
    drive.status = std::map<fs::path, DriveShare::Status>{};
    section.button()->click();
    EXPECT_EQ(drive.statusOf(recording.url), DriveShare::Status(DriveShare::Ready{longLink}));
}

} // namespace zelvo

namespace zelvo {

// Every state's lines get the height they need in the side panel's width, so the block never runs
// under the control that follows it.
TEST(DriveLinkSectionTest, LinesTakeTheHeightTheyNeed) {
    std::vector<QUrl> opened;
    DriveShare drive(quietEnvironment(&opened));
    Recording recording;
    recording.url = "/v/Clase.mp4";
    QWidget panel;
    panel.setFixedWidth(266);
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* section = new DriveLinkSection(recording, drive);
    layout->addWidget(section);
    auto* next = new QPushButton(QStringLiteral("Enviar archivo"));
    layout->addWidget(next);
    layout->addStretch(1);
    panel.resize(266, 700);
    panel.show();

    const QString failure = QStringLiteral("No se pudo copiar a Google Drive: ") + DriveShare::noDriveText();
    for (const DriveShare::Status& status : std::vector<DriveShare::Status>{
             DriveShare::Failed{failure}, DriveShare::Manual{"/x"}, DriveShare::Uploading{1800}, DriveShare::Copying{}}) {
        drive.status = std::map<fs::path, DriveShare::Status>{{recording.url, status}};
        layout->activate();
        test::pump(std::chrono::milliseconds(20));
        for (const QLabel* line : section->findChildren<QLabel*>()) {
            if (!line->isVisibleTo(&panel) || line->text().isEmpty() || !line->wordWrap()) {
                continue;
            }
            EXPECT_GE(line->height(), line->heightForWidth(line->width())) << line->text().toStdString();
            const QRect inPanel(line->mapTo(&panel, QPoint(0, 0)), line->size());
            EXPECT_GE(inPanel.top(), section->button()->mapTo(&panel, QPoint(0, section->button()->height())).y());
            EXPECT_LE(inPanel.bottom(), next->y()) << line->text().toStdString();
        }
    }
}

} // namespace zelvo
