#include "setup/PhoneSetup.h"

#include "settings/Prefs.h"
#include "settings/RecorderLink.h"
#include "setup/SetupBindings.h"
#include "theme/Icons.h"
#include "theme/SetupToggle.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zelvo {

namespace {

constexpr int kInset = 26;
constexpr double kTextSize = 11;

QLabel* line(const QString& text, std::optional<QColor> color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Theme::systemFont(kTextSize));
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

PhoneSetup::PhoneSetup(Prefs& prefs, const Published<std::optional<QString>>* deviceName, QWidget* parent)
    : QWidget(parent), prefs_(prefs), deviceName_(deviceName) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    toggle_ = new SetupToggle(
        QStringLiteral("Mostrar mi celular"), prefs_.showPhone,
        QStringLiteral("La pantalla de tu celular en una ventana con forma de celular, que sale en el video."));
    stack->addWidget(toggle_);

    details_ = new QWidget();
    auto* group = new QVBoxLayout(details_);
    group->setContentsMargins(kInset, 0, 0, 0);
    group->setSpacing(4);

    connected_ = new QWidget();
    auto* connectedRow = new QHBoxLayout(connected_);
    connectedRow->setContentsMargins(0, 0, 0, 0);
    connectedRow->setSpacing(5);
    auto* check = new QLabel();
    check->setPixmap(Icons::pixmap(QStringLiteral("checkmark.circle.fill"), Theme::sky(), QSize(11, 11),
                                   check->devicePixelRatioF()));
    connectedRow->addWidget(check, 0, Qt::AlignTop);
    connectedText_ = line(QString(), Theme::sky());
    connectedRow->addWidget(connectedText_, 1);
    group->addWidget(connected_);

    // On Linux a phone's screen arrives as a video capture device.
    cableHint_ = line(QStringLiteral("Tu celular llega como una cámara: por una capturadora HDMI o una cámara virtual."),
                      std::nullopt);
    group->addWidget(cableHint_);
    android_ = line(QStringLiteral("Android: scrcpy con v4l2loopback crea esa cámara virtual."), Theme::muted());
    group->addWidget(android_);
    stack->addWidget(details_);

    prefs_.showPhone.observe(this, [this](const bool&) { refresh(); });
    if (deviceName_ != nullptr) {
        deviceName_->observe(this, [this](const std::optional<QString>&) { refresh(); });
    }
    onValueChange(prefs_.showPhone, this, [] { RecorderLink::shared().previewChanged(); });
    refresh();
}

void PhoneSetup::refresh() {
    details_->setVisible(prefs_.showPhone.get());
    const std::optional<QString> name = deviceName_ != nullptr ? deviceName_->get() : std::nullopt;
    connected_->setVisible(name.has_value());
    cableHint_->setVisible(!name.has_value());
    connectedText_->setText(name ? *name + QStringLiteral(" conectado") : QString());
}

} // namespace zelvo
