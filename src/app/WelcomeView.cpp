#include "app/WelcomeView.h"

#include "app/AppSymbols.h"
#include "app/PlainLabel.h"
#include "app/PermissionRow.h"
#include "theme/Aurora.h"
#include "theme/CreditLine.h"
#include "theme/LogoMark.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

const QString screenDetail =
    QStringLiteral("Para grabar lo que muestras. Después de activarlo, el sistema puede pedir reabrir la app.");

constexpr double headerDrop = 10;

// A spring with a response of 0.7 s and a damping fraction of 0.8, released from 0 towards 1.
double spring(double seconds) {
    const double response = 0.7;
    const double damping = 0.8;
    const double omega = 2 * std::numbers::pi / response;
    const double damped = omega * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + damping * omega / damped * std::sin(damped * seconds));
}

// Holds the header at its place in the layout while the header itself is drawn lower during its entrance.
class HeaderSlot : public QWidget {
public:
    explicit HeaderSlot(QWidget* parent) : QWidget(parent) {}

    void setContent(QWidget* content) {
        content_ = content;
        content_->setParent(this);
        updateGeometry();
    }
    void setOffset(double offset) {
        offset_ = offset;
        place();
    }
    QSize sizeHint() const override { return content_ != nullptr ? content_->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (content_ != nullptr) {
            content_->setGeometry(0, static_cast<int>(std::lround(offset_)), width(), height());
        }
    }

    QWidget* content_ = nullptr;
    double offset_ = 0;
};

} // namespace

WelcomeView::WelcomeView(std::function<void()> onDone, Permissions::System system, QWidget* parent)
    : QWidget(parent), onDone_(std::move(onDone)), perms_(std::make_unique<Permissions>(std::move(system))) {
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Theme::bg());
    dark.setColor(QPalette::WindowText, Theme::sand());
    dark.setColor(QPalette::Text, Theme::sand());
    setPalette(dark);
    setAutoFillBackground(true);
    new Aurora(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(34, 34, 34, 34);
    outer->setSpacing(0);
    auto* stack = new QVBoxLayout();
    stack->setSpacing(18);
    outer->addStretch(1);
    outer->addLayout(stack);
    outer->addStretch(1);

    // Header: mark, greeting and tagline, faded in and rising at the first appearance.
    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    headerRow->addWidget(new LogoMark(54, header_), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        plainLabel(QStringLiteral("Bienvenido a Zelvo Studio"), Theme::systemFont(26, QFont::ExtraBold), Theme::sand(), header_));
    titles->addWidget(plainLabel(QStringLiteral("Su doduzez digital interactiva · Escriba, explique y grabe."),
                                 Theme::systemFont(13), Theme::muted(), header_));
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    auto* slot = new HeaderSlot(this);
    slot->setContent(header_);
    headerSlot_ = slot;
    auto* fade = new QGraphicsOpacityEffect(header_);
    header_->setGraphicsEffect(fade);
    stack->addWidget(headerSlot_);

    auto* intro = plainLabel(QStringLiteral("Para grabar, Linux necesita tu permiso. Dalo una sola vez:"),
                             Theme::systemFont(14, QFont::Medium), Theme::sand(), this);
    intro->setContentsMargins(0, 6, 0, 0);
    stack->addWidget(intro);

    auto* rows = new QVBoxLayout();
    rows->setSpacing(10);
    Permissions* perms = perms_.get();
    screenRow_ = new PermissionRow(QStringLiteral("rectangle.dashed.badge.record"), QStringLiteral("Grabación de pantalla"),
                                   screenDetail, perms->screen, [perms] { perms->requestScreen(); }, this);
    cameraRow_ = new PermissionRow(QStringLiteral("video.fill"), QStringLiteral("Cámara"),
                                   QStringLiteral("Para tu burbuja de video."), perms->camera,
                                   [perms] { perms->request(DeviceKind::video); }, this);
    microphoneRow_ = new PermissionRow(QStringLiteral("mic.fill"), QStringLiteral("Micrófono"),
                                       QStringLiteral("Para tu voz."), perms->microphone,
                                       [perms] { perms->request(DeviceKind::audio); }, this);
    for (PermissionRow* row : {screenRow_, cameraRow_, microphoneRow_}) {
        rows->addWidget(row);
    }
    stack->addLayout(rows);
    perms->screen.observe(this, [this](PermissionState state) {
        screenRow_->setState(state);
        showScreenDetail();
    });
    perms->screenProblem.observe(this, [this](const QString&) { showScreenDetail(); });
    perms->camera.observe(this, [this](PermissionState state) { cameraRow_->setState(state); });
    perms->microphone.observe(this, [this](PermissionState state) { microphoneRow_->setState(state); });

    // Privacy note.
    auto* note = new QHBoxLayout();
    note->setContentsMargins(0, 4, 0, 0);
    note->setSpacing(10);
    auto* lock = new QLabel(this);
    lock->setPixmap(AppSymbols::pixmap(QStringLiteral("lock.shield"), Theme::sky(), QSize(16, 16), devicePixelRatioF()));
    note->addWidget(lock, 0, Qt::AlignVCenter);
    auto* privacy = plainLabel(QStringLiteral("Privacidad: todo se graba y se guarda en tu equipo. Nada se sube a "
                                              "internet, salvo cuando tú pides un enlace de Google Drive."),
                               Theme::systemFont(12), Theme::muted(), this);
    privacy->setWordWrap(true);
    note->addWidget(privacy, 1, Qt::AlignVCenter);
    stack->addLayout(note);

    // Footer.
    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(0, 8, 0, 0);
    footer->addWidget(new CreditLine(this), 0, Qt::AlignVCenter);
    footer->addStretch(1);
    start_ = new StyledButton(QStringLiteral("Empezar"), PrimaryButtonStyle{.big = true}, this);
    connect(start_, &QAbstractButton::clicked, this, [this] {
        if (onDone_) {
            onDone_();
        }
    });
    footer->addWidget(start_, 0, Qt::AlignVCenter);
    stack->addLayout(footer);

    entrance_ = new QVariantAnimation(this);
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.2);
    entrance_->setDuration(1200);
    connect(entrance_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& seconds) { setProgress(spring(seconds.toDouble())); });
    connect(entrance_, &QVariantAnimation::finished, this, [this] { setProgress(1); });
    setProgress(0);

    // Coming back from the desktop's settings makes the program active again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            perms_->refresh();
        }
    });
}

WelcomeView::~WelcomeView() = default;

void WelcomeView::setProgress(double progress) {
    progress_ = progress;
    static_cast<QGraphicsOpacityEffect*>(header_->graphicsEffect())->setOpacity(std::clamp(progress, 0.0, 1.0));
    static_cast<HeaderSlot*>(headerSlot_)->setOffset(headerDrop * (1 - progress));
}

void WelcomeView::showScreenDetail() {
    // Where the session cannot be recorded at all (Wayland without X11), the row says why.
    const bool explained = perms_->screen.get() == PermissionState::denied && !perms_->screenProblem->isEmpty();
    screenRow_->setDetail(explained ? perms_->screenProblem.get() : screenDetail);
}

void WelcomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    perms_->refresh();
    if (!appear_) {
        appear_ = true;
        entrance_->start();
    }
}

void WelcomeView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr &&
        window()->windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace zelvo
