#include "theme/SetupToggle.h"

#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVariantAnimation>

#include <utility>

namespace zelvo {

namespace {

constexpr int kSwitchWidth = 30;
constexpr int kSwitchHeight = 17;
constexpr int kSlideMs = 150;
constexpr double kTitleSize = 12.5;
constexpr int kMinimumGap = 8;

} // namespace

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent), slide_(new QVariantAnimation(this)) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    slide_->setDuration(kSlideMs);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knob_ = value.toDouble();
        update();
    });
}

QSize SwitchButton::sizeHint() const {
    return QSize(kSwitchWidth, kSwitchHeight);
}

void SwitchButton::checkStateSet() {
    slide();
}

void SwitchButton::nextCheckState() {
    QAbstractButton::nextCheckState();
    slide();
}

void SwitchButton::slide() {
    const double target = isChecked() ? 1.0 : 0.0;
    if (target == knob_ && slide_->state() != QAbstractAnimation::Running) {
        return;
    }
    slide_->stop();
    if (!isVisible()) {
        knob_ = target;
        update();
        return;
    }
    slide_->setStartValue(knob_);
    slide_->setEndValue(target);
    slide_->start();
}

void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, kSwitchWidth, kSwitchHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);

    QColor off = Theme::surface2();
    QColor on = Theme::brand();
    QColor fill = off;
    fill.setRedF(off.redF() + (on.redF() - off.redF()) * knob_);
    fill.setGreenF(off.greenF() + (on.greenF() - off.greenF()) * knob_);
    fill.setBlueF(off.blueF() + (on.blueF() - off.blueF()) * knob_);
    fill.setAlphaF(off.alphaF() + (on.alphaF() - off.alphaF()) * knob_);
    painter.fillPath(path, fill);
    painter.setPen(QPen(Theme::border(), 1));
    painter.drawPath(path);

    const double diameter = track.height() - 3;
    const double travel = track.width() - diameter - 3;
    const QRectF knob(track.left() + 1.5 + travel * knob_, track.top() + 1.5, diameter, diameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(200, 200, 200));
    painter.drawEllipse(knob);
}

SetupToggle::SetupToggle(const QString& title, Published<bool>& isOn, const std::optional<QString>& help,
                         QWidget* parent)
    : SetupToggle(title, BoolBinding{[&isOn] { return isOn.get(); }, [&isOn](bool value) { isOn = value; }},
                  help, parent) {
    isOn.observe(this, [this](const bool&) { refresh(); });
}

SetupToggle::SetupToggle(const QString& title, BoolBinding isOn, const std::optional<QString>& help,
                         QWidget* parent)
    : QWidget(parent), binding_(std::move(isOn)), titleLabel_(new QLabel(title)), switch_(new SwitchButton()) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setWordWrap(true);
    titleLabel_->setFont(Theme::systemFont(kTitleSize));
    QColor titleColor = Theme::sand();
    titleColor.setAlphaF(0.9F);
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, titleColor);
    titleLabel_->setPalette(palette);
    // The title takes the free width, so the switch keeps to the trailing edge at least 8 points away.
    row->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    row->addSpacing(kMinimumGap);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    setToolTip(help.value_or(title));

    refresh();
    connect(switch_, &QAbstractButton::toggled, this, [this](bool checked) {
        if (binding_.set) {
            binding_.set(checked);
        }
        // The binding may refuse or change the value: show what it holds now.
        refresh();
    });
}

QString SetupToggle::title() const {
    return titleLabel_->text();
}

bool SetupToggle::isOn() const {
    return switch_->isChecked();
}

void SetupToggle::setOn(bool on) {
    if (on != switch_->isChecked()) {
        switch_->click();
    }
}

void SetupToggle::refresh() {
    const bool value = binding_.get ? binding_.get() : false;
    if (value != switch_->isChecked()) {
        const QSignalBlocker blocker(switch_);
        switch_->setChecked(value);
    }
}

} // namespace zelvo
