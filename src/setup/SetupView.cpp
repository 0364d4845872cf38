#include "setup/SetupView.h"

#include "cameras/CameraManager.h"
#include "cameras/PhoneManager.h"
#include "classkit/ClassKit.h"
#include "classkit/KitSetupSection.h"
#include "classkit/SlideTemplates.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/devices/DeviceDiscovery.h"
#include "presenter/ScriptCard.h"
#include "settings/Devices.h"
#include "settings/Prefs.h"
#include "settings/RecorderLink.h"
#include "settings/SettingsProfiles.h"
#include "setup/BubbleRefresh.h"
#include "setup/BubbleSettingsSection.h"
#include "setup/NameTagSetup.h"
#include "setup/PhoneSetup.h"
#include "setup/ProfilesMenu.h"
#include "setup/ResolutionRow.h"
#include "setup/SegmentedPicker.h"
#include "setup/SetupBindings.h"
#include "theme/Aurora.h"
#include "theme/Dimmed.h"
#include "theme/Icons.h"
#include "theme/LevelMeter.h"
#include "theme/ModePicker.h"
#include "theme/SetupCard.h"
#include "theme/SetupRow.h"
#include "theme/SetupToggle.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"
#include "theme/Wordmark.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QCoroTask>

#include <cmath>

namespace zelvo {

namespace {

constexpr int kColumnWidth = 350;
constexpr int kPadH = 20;
constexpr int kPadV = 18;
constexpr int kSpacing = 14;
constexpr int kFadeMs = 200;
constexpr int kStartTopMargin = 2;
const QString kNone = QStringLiteral("none");
const QString kMoreOptionsKey = QStringLiteral("panel.mas");

// A rounded surface with a thin border, the look of the set-up cards.
class Surface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { Theme::paintPanel(*this, 14); }
};

// The close button of the header: a cross on a round surface.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Cerrar"));
        setAccessibleName(QStringLiteral("Cerrar"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface());
        painter.drawEllipse(QRectF(rect()));
        const QPixmap cross =
            Icons::pixmap(QStringLiteral("xmark"), Theme::muted(), QSize(11, 11), devicePixelRatioF());
        painter.drawPixmap(QRectF(7.5, 7.5, 11, 11), cross, QRectF(cross.rect()));
    }
};

// "Más opciones" / "Menos opciones" with a chevron that points down or up; the whole width is clickable.
class OptionsButton : public QAbstractButton {
public:
    explicit OptionsButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(22);
    }

    double angle = 0; // degrees

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = Theme::systemFont(12, QFont::Medium);
        const QFontMetrics metrics(font);
        const int textWidth = metrics.horizontalAdvance(text());
        const int total = textWidth + 6 + 12;
        const double left = (width() - total) / 2.0;
        painter.setFont(font);
        painter.setPen(Theme::sky());
        painter.drawText(QRectF(left, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        const QPixmap chevron =
            Icons::pixmap(QStringLiteral("chevron.down"), Theme::sky(), QSize(12, 12), devicePixelRatioF());
        painter.translate(left + textWidth + 6 + 6, height() / 2.0);
        painter.rotate(angle);
        painter.drawPixmap(QRectF(-6, -6, 12, 12), chevron, QRectF(chevron.rect()));
    }
};

using Theme::plainLabel;

QComboBox* picker() {
    auto* made = new QComboBox();
    made->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    made->setMinimumContentsLength(8);
    return made;
}

} // namespace

SetupView::SetupView(QWidget* parent)
    : QWidget(parent), prefs_(Prefs::shared()), moreOptions_(UserDefaults::standard().boolean(kMoreOptionsKey)) {
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::bg());
    setPalette(background);
    new Aurora(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea();
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    auto* page = new QWidget();
    page->setAutoFillBackground(false);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(kPadH, kPadV, kPadH, kPadV);
    column_ = new QWidget();
    column_->setFixedWidth(kColumnWidth);
    pageLayout->addStretch(1);
    pageLayout->addWidget(column_, 0, Qt::AlignTop);
    pageLayout->addStretch(1);
    scroll_->setWidget(page);

    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    stack->addWidget(makeHeader());
    modePicker_ = new ModePicker(prefs_);
    stack->addWidget(modePicker_);
    stack->addWidget(makeSources());

    materialCard_ = new SetupCard(QStringLiteral("Material de la clase"), QStringLiteral("books.vertical"),
                                  QStringLiteral("material"), false, {new KitSetupSection()});
    stack->addWidget(materialCard_);
    scriptCard_ = new SetupCard(QStringLiteral("Guion (teleprompter)"), QStringLiteral("text.viewfinder"),
                                QStringLiteral("guion"), false, {new ScriptSetupSection(prefs_)});
    stack->addWidget(scriptCard_);

    start_ = new StyledButton(QStringLiteral("Comenzar grabación"), PrimaryButtonStyle{true});
    start_->setIcon(Icons::whiteDot(10));
    start_->setIconSize(QSize(10, 10));
    start_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    start_->setDefault(true);
    // The button's glow spreads past the column's edges into the page's padding, where the column would
    // clip it: the button lives on the page, over a place in the column that keeps its room.
    startPlace_ = new QWidget();
    startPlace_->setFixedHeight(kStartTopMargin + start_->sizeHint().height());
    stack->addWidget(startPlace_);
    start_->setParent(page);
    startPlace_->installEventFilter(this);
    connect(start_, &QAbstractButton::clicked, this, &SetupView::startRecording);
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &SetupView::startRecording);
    }

    auto* options = new OptionsButton();
    options_ = options;
    stack->addWidget(options_);
    connect(options_, &QAbstractButton::clicked, this, &SetupView::toggleMoreOptions);

    extras_ = makeExtras();
    stack->addWidget(extras_);

    auto* footer = plainLabel(QStringLiteral("Todo se guarda solo · Ctrl+G para empezar o terminar"), 11, Theme::muted());
    footer->setAlignment(Qt::AlignHCenter);
    footer->setWordWrap(true);
    stack->addWidget(footer);
    footer_ = footer;

    extrasFade_ = new QVariantAnimation(this);
    extrasFade_->setDuration(kFadeMs);
    extrasFade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(extrasFade_, &QVariantAnimation::valueChanged, this, [this, options](const QVariant& value) {
        const double t = value.toDouble();
        options->angle = 180.0 * t;
        options->update();
        if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(extras_->graphicsEffect())) {
            fade->setOpacity(t);
        }
    });
    connect(extrasFade_, &QVariantAnimation::finished, this, [this] {
        extras_->setGraphicsEffect(nullptr);
        extras_->setVisible(moreOptions_);
    });
    applyMoreOptions(false);

    // Forwarding: the preview follows the mode and the devices, the bubble its look.
    const auto preview = [] { RecorderLink::shared().previewChanged(); };
    onValueChange(prefs_.mode, this, preview);
    onValueChange(prefs_.cameraID, this, preview);
    onValueChange(prefs_.secondCameraID, this, preview);
    onValueChange(prefs_.micID, this, preview);
    onValueChange(prefs_.bubbleSize, this, refreshBubble);
    onValueChange(prefs_.bubbleShape, this, refreshBubble);
    onValueChange(prefs_.ringIndex, this, refreshBubble);
    onValueChange(prefs_.ringStyle, this, refreshBubble);
    onValueChange(prefs_.chameleonPalette, this, refreshBubble);
    onValueChange(prefs_.softShadow, this, refreshBubble);
    onValueChange(prefs_.ringWeight, this, refreshBubble);
    onValueChange(prefs_.cornerFraction, this, refreshBubble);
    onValueChange(prefs_.ringCustomHex, this, refreshBubble);
    onValueChange(prefs_.mirror, this, refreshBubble);

    for (const PublishedSignals* notifier : {prefs_.mode.notifier(), prefs_.cameraID.notifier(),
                                             prefs_.micID.notifier(), prefs_.secondCameraID.notifier(),
                                             prefs_.displayID.notifier(), prefs_.presenterStyle.notifier()}) {
        connect(notifier, &PublishedSignals::didChange, this, &SetupView::refresh);
    }
    ClassKit::shared().items.observe(this, [this](const std::vector<KitItem>&) { refreshMaterialTitle(); });
    CameraManager::shared().level.observe(this, [this](const double& level) { level_->setLevel(level); });
    connect(&ScreenWatcher::instance(), &ScreenWatcher::screensChanged, this, &SetupView::refreshDisplayChoices);

    column_->installEventFilter(this);
    refreshMaterialTitle();
    refresh();
}

QWidget* SetupView::makeHeader() {
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new Wordmark(15), 0, Qt::AlignVCenter);
    row->addStretch(1);
    profiles_ = new ProfilesMenu(SettingsProfiles::shared());
    row->addWidget(profiles_, 0, Qt::AlignVCenter);
    close_ = new CloseButton();
    row->addWidget(close_, 0, Qt::AlignVCenter);
    connect(close_, &QAbstractButton::clicked, this, [] { RecorderLink::shared().closeSetup(); });
    return header;
}

QWidget* SetupView::makeSources() {
    sourcesCard_ = new Surface();
    auto* stack = new QVBoxLayout(sourcesCard_);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    cameraPicker_ = picker();
    cameraRow_ = new SetupRow(QStringLiteral("Cámara"), QStringLiteral("video"), cameraPicker_);
    stack->addWidget(cameraRow_);
    connect(cameraPicker_, &QComboBox::activated, this,
            [this](int index) { prefs_.cameraID = cameraPicker_->itemData(index).toString(); });

    micPicker_ = picker();
    stack->addWidget(new SetupRow(QStringLiteral("Micrófono"), QStringLiteral("mic"), micPicker_));
    connect(micPicker_, &QComboBox::activated, this,
            [this](int index) { prefs_.micID = micPicker_->itemData(index).toString(); });

    levelLine_ = new QWidget();
    auto* level = new QHBoxLayout(levelLine_);
    level->setContentsMargins(SetupRow::titleWidth + SetupRow::spacing, 0, 0, 0);
    level->setSpacing(8);
    level_ = new LevelMeter(CameraManager::shared().level.get());
    auto* meterFrame = new QWidget();
    meterFrame->setFixedHeight(5);
    auto* meterLayout = new QVBoxLayout(meterFrame);
    meterLayout->setContentsMargins(0, 0, 0, 0);
    meterLayout->addWidget(level_, 0, Qt::AlignVCenter);
    level->addWidget(meterFrame, 1, Qt::AlignVCenter);
    auto* hint = plainLabel(QStringLiteral("Habla: si se mueve, te escucha"), 10, Theme::muted());
    hint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    level->addWidget(hint, 0, Qt::AlignVCenter);
    stack->addWidget(levelLine_);

    // A camera, microphone or phone that did not answer in time, by name.
    unanswered_ = plainLabel(QString(), 11, Theme::amber());
    unanswered_->setWordWrap(true);
    stack->addWidget(unanswered_);
    const auto unansweredChanged = [this](const std::optional<QString>&) { refreshUnanswered(); };
    CameraManager::shared().unansweredDevice.observe(this, unansweredChanged);
    SecondCameraManager::shared().unansweredDevice.observe(this, unansweredChanged);
    PhoneManager::shared().unansweredDevice.observe(this, unansweredChanged);
    refreshUnanswered();

    nameTag_ = new NameTagSetup(prefs_);
    stack->addWidget(nameTag_);
    phone_ = new PhoneSetup(prefs_, &PhoneManager::shared().deviceName);
    stack->addWidget(phone_);
    startPresenter_ = new SetupToggle(
        QStringLiteral("Empezar hablando a la cámara"), prefs_.startPresenter,
        QStringLiteral("El video empieza contigo en grande; luego pasas a tu pantalla con Ctrl+C o con el botón de vista."));
    stack->addWidget(startPresenter_);
    return sourcesCard_;
}

QWidget* SetupView::makeExtras() {
    auto* extras = new QWidget();
    auto* stack = new QVBoxLayout(extras);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    displayPicker_ = picker();
    displayRow_ = new SetupRow(QStringLiteral("Pantalla"), QStringLiteral("display"), displayPicker_);
    connect(displayPicker_, &QComboBox::activated, this,
            [this](int index) { prefs_.displayID = displayPicker_->itemData(index).toLongLong(); });
    secondCameraPicker_ = picker();
    secondCameraPicker_->setToolTip(
        QStringLiteral("Otra cámara en su propia burbuja: por ejemplo, apuntando a tu cuaderno o a una maqueta."));
    secondCameraRow_ = new SetupRow(QStringLiteral("2.ª cámara"), QStringLiteral("video.badge.plus"), secondCameraPicker_);
    connect(secondCameraPicker_, &QComboBox::activated, this,
            [this](int index) { prefs_.secondCameraID = secondCameraPicker_->itemData(index).toString(); });
    stack->addWidget(new SetupCard(QStringLiteral("Pantalla y cámaras"), QStringLiteral("display"),
                                   QStringLiteral("fuentes"), false, {displayRow_, secondCameraRow_}));

    bubbleSection_ = new BubbleSettingsSection(prefs_);
    bubbleCard_ = new SetupCard(QStringLiteral("Burbuja de cámara"), QStringLiteral("person.crop.circle"),
                                QStringLiteral("burbuja"), false,
                                {bubbleSection_, new SetupToggle(QStringLiteral("Cámara en espejo"), prefs_.mirror)});
    stack->addWidget(bubbleCard_);

    systemAudio_ = new SetupToggle(QStringLiteral("Grabar el sonido de la computadora"), prefs_.systemAudio,
                                   QStringLiteral("Por ejemplo, el audio de un video que muestras en la clase."));
    qualityCard_ = new SetupCard(
        QStringLiteral("Calidad y sonido"), QStringLiteral("film"), QStringLiteral("video"), false,
        {new ResolutionRow(prefs_),
         new SetupToggle(QStringLiteral("Movimiento más fluido (60 cuadros por segundo)"), prefs_.fps60),
         new SetupToggle(QStringLiteral("Cuenta regresiva 3·2·1"), prefs_.countdown), systemAudio_,
         new SetupToggle(QStringLiteral("Quitar el sonido de los clics"), prefs_.muteClicks)});
    stack->addWidget(qualityCard_);

    zoomPicker_ = boundSegments(prefs_.zoomLevel, std::vector<double>{1.5, 2.0, 2.5, 3.0},
                                {{QStringLiteral("Poco"), {}, {}},
                                 {QStringLiteral("Medio"), {}, {}},
                                 {QStringLiteral("Más"), {}, {}},
                                 {QStringLiteral("Mucho"), {}, {}}});
    zoomCard_ = new SetupCard(
        QStringLiteral("Zoom y señalar"), QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom"), false,
        {new SetupRow(QStringLiteral("Cuánto acerca"), std::nullopt, zoomPicker_),
         new SetupToggle(QStringLiteral("Acercar automáticamente al hacer clic"), prefs_.zoomAuto),
         new SetupToggle(QStringLiteral("El zoom sigue al mouse"), prefs_.zoomFollow,
                         QStringLiteral("Si lo apagas, el zoom queda fijo donde lo activas.")),
         new SetupToggle(QStringLiteral("Burbuja al hacer círculos con el mouse"), prefs_.cursorHighlight)});
    stack->addWidget(zoomCard_);

    styleKind_ = new SegmentedPicker({{QStringLiteral("Enmarcada"), {}, {}},
                                      {QStringLiteral("Al lado"), {}, {}},
                                      {QStringLiteral("Completa"), {}, {}}});
    styleKind_->setToolTip(QStringLiteral("Enmarcada: tú en grande sobre tu pantalla difuminada. Al lado: tú a un "
                                          "lado y tus diapositivas al otro. Completa: solo tú."));
    connect(styleKind_, &SegmentedPicker::chosen, this, [this](int index) {
        static const PresenterStyle kinds[] = {PresenterStyle::framed, PresenterStyle::sideRight, PresenterStyle::full};
        const PresenterStyle stored = prefs_.presenterStyle.get();
        // Choosing the side again writes nothing, so a chosen left side survives.
        if (storedStyle(kinds[index], stored) != stored || !isSide(stored)) {
            prefs_.presenterStyle = storedStyle(kinds[index], stored);
        }
    });
    side_ = boundSegments(prefs_.presenterStyle, std::vector<PresenterStyle>{PresenterStyle::sideLeft,
                                                                             PresenterStyle::sideRight},
                          {{QStringLiteral("Izquierda"), {}, {}}, {QStringLiteral("Derecha"), {}, {}}});
    sideRows_ = new QWidget();
    auto* sideStack = new QVBoxLayout(sideRows_);
    sideStack->setContentsMargins(0, 0, 0, 0);
    sideStack->setSpacing(10);
    sideStack->addWidget(new SetupRow(QStringLiteral("Lado"), std::nullopt, side_));
    auto* hintLine = new QWidget();
    auto* hintRow = new QHBoxLayout(hintLine);
    hintRow->setContentsMargins(0, 0, 0, 0);
    hintRow->setSpacing(8);
    auto* hint = plainLabel(QStringLiteral("Usa diapositivas que dejen libre ese lado."), 11, Theme::muted());
    hint->setWordWrap(true);
    hintRow->addWidget(hint, 1);
    auto* templates = new QPushButton(QStringLiteral("Plantillas…"));
    templates->setFont(Theme::systemFont(11));
    templates->setAutoDefault(false);
    templates->setFocusPolicy(Qt::NoFocus);
    templates->setToolTip(QStringLiteral(
        "Abre las plantillas de diapositivas Zelvo (PowerPoint y LibreOffice Impress) con el espacio para tu cámara."));
    templates_ = templates;
    hintRow->addWidget(templates_);
    connect(templates_, &QAbstractButton::clicked, this, [] { SlideTemplates::reveal(); });
    sideStack->addWidget(hintLine);
    presenterCard_ = new SetupCard(QStringLiteral("Cámara grande"), QStringLiteral("person.crop.rectangle"),
                                   QStringLiteral("presentador"), false,
                                   {new SetupRow(QStringLiteral("Cómo se ve"), std::nullopt, styleKind_), sideRows_});
    stack->addWidget(presenterCard_);
    return extras;
}

QString SetupView::repairedDevice(const QString& stored, const std::vector<CaptureDevice>& listed,
                                  const std::optional<CaptureDevice>& systemDefault) {
    if (stored == kNone) {
        return stored;
    }
    for (const CaptureDevice& device : listed) {
        if (device.uniqueID == stored) {
            return stored;
        }
    }
    if (systemDefault) {
        return systemDefault->uniqueID;
    }
    return listed.empty() ? kNone : listed.front().uniqueID;
}

int64_t SetupView::repairedDisplay(int64_t stored, const std::vector<Screen>& screens) {
    if (stored == 0) {
        return 0;
    }
    for (const Screen& screen : screens) {
        if (static_cast<int64_t>(screen.displayID) == stored) {
            return stored;
        }
    }
    return 0;
}

PresenterStyle SetupView::styleKind(PresenterStyle stored) {
    return isSide(stored) ? PresenterStyle::sideRight : stored;
}

PresenterStyle SetupView::storedStyle(PresenterStyle kind, PresenterStyle stored) {
    if (kind == PresenterStyle::sideRight && isSide(stored)) {
        return stored;
    }
    return kind;
}

void SetupView::appear() {
    cameras_ = Devices::cameras();
    mics_ = Devices::microphones();
    const auto provider = DeviceDiscovery::provider();
    const QString camera = repairedDevice(prefs_.cameraID.get(), cameras_, provider->defaultCamera());
    if (camera != prefs_.cameraID.get()) {
        prefs_.cameraID = camera;
    }
    const QString mic = repairedDevice(prefs_.micID.get(), mics_, provider->defaultMicrophone());
    if (mic != prefs_.micID.get()) {
        prefs_.micID = mic;
    }
    const int64_t display = repairedDisplay(prefs_.displayID.get(), Screens::all());
    if (display != prefs_.displayID.get()) {
        prefs_.displayID = display;
    }
    refresh();
}

void SetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        appear();
    }
}

void SetupView::refresh() {
    const RecordMode mode = prefs_.mode.get();
    cameraRow_->setVisible(usesCamera(mode));
    levelLine_->setVisible(prefs_.micID.get() != kNone);
    nameTag_->setVisible(usesCamera(mode));
    phone_->setVisible(usesScreen(mode));
    startPresenter_->setVisible(mode == RecordMode::screenCam);

    dimmed(displayRow_, !usesScreen(mode));
    dimmed(secondCameraRow_, mode != RecordMode::screenCam);
    dimmed(bubbleCard_, mode != RecordMode::screenCam);
    dimmed(systemAudio_, !usesScreen(mode));
    dimmed(zoomCard_, !usesScreen(mode));
    dimmed(presenterCard_, mode != RecordMode::screenCam);

    const PresenterStyle style = prefs_.presenterStyle.get();
    styleKind_->setSelectedIndex(segmentOf(std::vector<PresenterStyle>{PresenterStyle::framed, PresenterStyle::sideRight,
                                                                       PresenterStyle::full},
                                           styleKind(style)));
    sideRows_->setVisible(isSide(style));

    refreshCameraChoices();
    refreshMicChoices();
    refreshDisplayChoices();
    refreshSecondCameraChoices();
}

void SetupView::refreshCameraChoices() {
    std::vector<Choice> choices;
    for (const CaptureDevice& device : cameras_) {
        choices.push_back({device.name, device.uniqueID});
    }
    choices.push_back({QStringLiteral("Sin cámara"), kNone});
    fillPicker(cameraPicker_, choices, prefs_.cameraID.get());
}

void SetupView::refreshUnanswered() {
    QStringList lines;
    for (const std::optional<QString>& name :
         {CameraManager::shared().unansweredDevice.get(), SecondCameraManager::shared().unansweredDevice.get(),
          PhoneManager::shared().unansweredDevice.get()}) {
        if (name) {
            lines.push_back(QStringLiteral("«%1» no responde. Revisa su conexión.").arg(*name));
        }
    }
    unanswered_->setText(lines.join(QLatin1Char('\n')));
    unanswered_->setVisible(!lines.isEmpty());
}

void SetupView::refreshMicChoices() {
    std::vector<Choice> choices;
    for (const CaptureDevice& device : mics_) {
        choices.push_back({device.name, device.uniqueID});
    }
    choices.push_back({QStringLiteral("Sin micrófono"), kNone});
    fillPicker(micPicker_, choices, prefs_.micID.get());
}

void SetupView::refreshDisplayChoices() {
    std::vector<Choice> choices{{QStringLiteral("Pantalla principal"), QVariant::fromValue<qint64>(0)}};
    for (const Screen& screen : Screens::all()) {
        choices.push_back({screen.name, QVariant::fromValue<qint64>(screen.displayID)});
    }
    fillPicker(displayPicker_, choices, QVariant::fromValue<qint64>(prefs_.displayID.get()));
}

void SetupView::refreshSecondCameraChoices() {
    std::vector<Choice> choices{{QStringLiteral("Ninguna"), kNone}};
    for (const CaptureDevice& device : cameras_) {
        if (device.uniqueID != prefs_.cameraID.get()) {
            choices.push_back({device.name, device.uniqueID});
        }
    }
    fillPicker(secondCameraPicker_, choices, prefs_.secondCameraID.get());
}

void SetupView::refreshMaterialTitle() {
    const auto count = ClassKit::shared().items->size();
    QString title = QStringLiteral("Material de la clase");
    if (count > 0) {
        title += QStringLiteral(" · ") + QString::number(count);
    }
    materialCard_->setTitle(title);
}

void SetupView::toggleMoreOptions() {
    moreOptions_ = !moreOptions_;
    UserDefaults::standard().set(kMoreOptionsKey, moreOptions_);
    applyMoreOptions(true);
}

void SetupView::applyMoreOptions(bool animated) {
    options_->setText(moreOptions_ ? QStringLiteral("Menos opciones") : QStringLiteral("Más opciones"));
    auto* options = static_cast<OptionsButton*>(options_);
    const double target = moreOptions_ ? 1.0 : 0.0;
    extrasFade_->stop();
    if (!animated) {
        options->angle = 180.0 * target;
        options->update();
        extras_->setGraphicsEffect(nullptr);
        extras_->setVisible(moreOptions_);
        return;
    }
    if (moreOptions_) {
        extras_->setVisible(true);
    }
    auto* fade = new QGraphicsOpacityEffect(extras_);
    fade->setOpacity(1.0 - target);
    extras_->setGraphicsEffect(fade);
    extrasFade_->setStartValue(options->angle / 180.0);
    extrasFade_->setEndValue(target);
    extrasFade_->start();
}

double SetupView::contentHeight() const {
    // Wrapped lines (hints, long switch titles) only know their height at the column's real width; the
    // size hint guesses a wider line and would come out short.
    const int column =
        column_->hasHeightForWidth() ? column_->heightForWidth(kColumnWidth) : column_->sizeHint().height();
    return column + 2.0 * kPadV;
}

bool SetupView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == column_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        QMetaObject::invokeMethod(this, &SetupView::reportHeight, Qt::QueuedConnection);
    }
    if ((watched == column_ || watched == startPlace_) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        placeStartButton();
    }
    return QWidget::eventFilter(watched, event);
}

void SetupView::placeStartButton() {
    const QPoint origin = startPlace_->mapTo(start_->parentWidget(), QPoint(0, kStartTopMargin));
    start_->setGeometry(QRect(origin, QSize(startPlace_->width(), startPlace_->height() - kStartTopMargin)));
    start_->raise();
}

void SetupView::reportHeight() {
    const double height = contentHeight();
    if (std::abs(height - reportedHeight_) > 0.01) {
        reportedHeight_ = height;
        emit heightChanged(height);
    }
}

namespace {

QCoro::Task<> beginRecording() {
    co_await RecorderLink::shared().start();
}

} // namespace

void SetupView::startRecording() {
    // Runs on without waiting; the coordinator hides the panel itself when the recording goes ahead.
    beginRecording();
}

} // namespace zelvo
