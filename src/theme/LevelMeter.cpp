#include "theme/LevelMeter.h"

#include "theme/Capsule.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr int kHeight = 4;
constexpr int kGlideMs = 80;

} // namespace

LevelMeter::LevelMeter(double level, QWidget* parent)
    : QWidget(parent), level_(level), shown_(level), glide_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_NoSystemBackground);
    glide_->setDuration(kGlideMs);
    glide_->setEasingCurve(QEasingCurve::Linear);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void LevelMeter::setLevel(double level) {
    if (level == level_) {
        return;
    }
    level_ = level;
    glide_->stop();
    glide_->setStartValue(shown_);
    glide_->setEndValue(level_);
    glide_->start();
}

QSize LevelMeter::sizeHint() const {
    return QSize(100, kHeight);
}

QSize LevelMeter::minimumSizeHint() const {
    return QSize(0, kHeight);
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), kHeight);
    painter.fillPath(capsule(track), Theme::surface2());

    const double barWidth = shown_ * track.width();
    if (!std::isfinite(barWidth) || barWidth <= 0) {
        return;
    }
    const QRectF bar(0, 0, barWidth, kHeight);
    QLinearGradient fill(bar.topLeft(), bar.topRight());
    fill.setColorAt(0.0, Theme::brand());
    fill.setColorAt(0.5, Theme::skyBright());
    fill.setColorAt(1.0, Theme::sky());
    painter.fillPath(capsule(bar), fill);
}

} // namespace zelvo
