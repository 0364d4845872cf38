#include "library/RecordingCard.h"

#include "settings/Format.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace zelvo {

namespace {

constexpr double kCornerRadius = 16;
constexpr double kHoverScale = 1.015;
constexpr double kTextPadding = 14;
constexpr double kTextSpacing = 4;
constexpr double kBadgeSize = 52;
constexpr int kHoverMs = 180;
constexpr int kSpinnerTicks = 8;

QFont titleFont() { return Theme::systemFont(14, QFont::DemiBold); }
QFont detailFont() { return Theme::systemFont(12); }
QFont pillFont() { return Theme::systemFont(11, QFont::DemiBold); }

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

QColor mix(const QColor& from, const QColor& to, double t) {
    auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// The part of an image that fills a frame of the given proportions, centred, so nothing is
// letter-boxed.
QRectF fillSource(const QSizeF& image, const QSizeF& frame) {
    const double scale = std::max(frame.width() / image.width(), frame.height() / image.height());
    const QSizeF used(frame.width() / scale, frame.height() / scale);
    return QRectF(QPointF((image.width() - used.width()) / 2, (image.height() - used.height()) / 2), used);
}

} // namespace

RecordingCard::RecordingCard(Recording recording, std::optional<QImage> thumbnail, QWidget* parent)
    : QWidget(parent), recording_(std::move(recording)), thumbnail_(std::move(thumbnail)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    hoverAnimation_ = new QVariantAnimation(this);
    hoverAnimation_->setDuration(kHoverMs);
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    hoverAnimation_->setEasingCurve(easeOut);
    connect(hoverAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });

    spinner_ = new QTimer(this);
    spinner_->setInterval(90);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % kSpinnerTicks;
        update(pictureRect().toAlignedRect());
    });

    shadow_ = new QGraphicsDropShadowEffect(this);
    shadow_->setBlurRadius(22);
    shadow_->setOffset(0, 12);
    shadow_->setColor(QColor(0, 0, 0, 0));
    shadow_->setEnabled(false);
    setGraphicsEffect(shadow_);
}

void RecordingCard::setContent(const Recording& recording, const std::optional<QImage>& thumbnail) {
    const bool sameImage = thumbnail.has_value() == thumbnail_.has_value() &&
                           (!thumbnail || thumbnail->cacheKey() == thumbnail_->cacheKey());
    if (recording == recording_ && sameImage) {
        return;
    }
    recording_ = recording;
    thumbnail_ = thumbnail;
    followSpinner();
    update();
}

int RecordingCard::cardHeight(int width) {
    const double picture = width * 9.0 / 16.0;
    const double text = kTextPadding + QFontMetricsF(titleFont()).height() + kTextSpacing +
                        QFontMetricsF(detailFont()).height() + kTextPadding;
    return static_cast<int>(std::ceil(picture + text));
}

QRectF RecordingCard::cardRect() const {
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

QRectF RecordingCard::pictureRect() const {
    const QRectF card = cardRect();
    return QRectF(card.topLeft(), QSizeF(card.width(), card.width() * 9.0 / 16.0));
}

QString RecordingCard::durationText() const { return Format::duration(recording_.duration); }
QString RecordingCard::unreadableText() { return QStringLiteral("No se puede leer este video"); }
QString RecordingCard::titleText() const { return recording_.title(); }
QString RecordingCard::dateText() const { return Format::relative(recording_.created); }
QString RecordingCard::sizeText() const { return Format::bytes(recording_.size); }

std::optional<QString> RecordingCard::markerText() const {
    if (recording_.markers.empty()) {
        return std::nullopt;
    }
    return QString::number(recording_.markers.size());
}

void RecordingCard::setHovered(bool hover) {
    if (hover == hover_) {
        return;
    }
    hover_ = hover;
    hoverAnimation_->stop();
    hoverAnimation_->setStartValue(progress_);
    hoverAnimation_->setEndValue(hover ? 1.0 : 0.0);
    hoverAnimation_->start();
}

void RecordingCard::setProgress(double progress) {
    progress_ = progress;
    shadow_->setColor(QColor::fromRgbF(0, 0, 0, static_cast<float>(0.45 * progress_)));
    shadow_->setEnabled(progress_ > 0.001);
    update();
}

void RecordingCard::followSpinner() {
    if (showsSpinner() && isVisible()) {
        spinner_->start();
    } else {
        spinner_->stop();
    }
}

void RecordingCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followSpinner();
}

void RecordingCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    spinner_->stop();
}

void RecordingCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void RecordingCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void RecordingCard::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton && cardRect().contains(event->position());
    event->accept();
}

void RecordingCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && cardRect().contains(event->position());
    pressed_ = false;
    event->accept();
    if (click) {
        emit activated();
    }
}

void RecordingCard::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (cardRect().contains(event->pos())) {
        emit menuRequested(event->globalPos());
    }
}

void RecordingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);

    QRectF card = cardRect();
    const double scale = 1 + (kHoverScale - 1) * progress_;
    painter.translate(card.center());
    painter.scale(scale, scale);
    painter.translate(-card.center());

    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(card, Theme::surface());
    const QRectF picture(card.topLeft(), QSizeF(card.width(), card.width() * 9.0 / 16.0));
    paintPicture(painter, picture);
    paintText(painter, QRectF(picture.bottomLeft(), card.bottomRight()));
    painter.restore();

    QPen outline(mix(Theme::border(), withAlpha(Theme::sky(), 0.6), progress_), 1);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void RecordingCard::paintPicture(QPainter& painter, const QRectF& picture) const {
    painter.save();
    painter.setClipRect(picture, Qt::IntersectClip);
    painter.fillRect(picture, QColor::fromRgbF(1, 1, 1, 0.04f));

    if (thumbnail_ && !thumbnail_->isNull()) {
        painter.drawImage(picture, *thumbnail_, fillSource(thumbnail_->size(), picture.size()));
    } else if (recording_.unreadable) {
        const QSize glyph(22, 22);
        const QColor tint = QColor::fromRgbF(1, 1, 1, 0.7f);
        const QPixmap mark = Icons::pixmap(QStringLiteral("film"), tint, glyph, devicePixelRatioF());
        const QPointF top = picture.center() - QPointF(glyph.width() / 2.0, glyph.height() + 4);
        painter.drawPixmap(QRectF(top, QSizeF(glyph)), mark, QRectF(mark.rect()));
        painter.setFont(detailFont());
        painter.setPen(tint);
        painter.drawText(picture.adjusted(12, picture.height() / 2 + 4, -12, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         unreadableText());
    } else {
        // A small spinner of fading ticks.
        painter.save();
        painter.translate(picture.center());
        painter.rotate(360.0 / kSpinnerTicks * spinnerStep_);
        for (int i = 0; i < kSpinnerTicks; ++i) {
            QPen pen(QColor::fromRgbF(1, 1, 1, static_cast<float>(0.2 + 0.7 * (kSpinnerTicks - i) / kSpinnerTicks)),
                     1.8, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            painter.rotate(-360.0 / kSpinnerTicks);
        }
        painter.restore();
    }

    if (progress_ > 0) {
        painter.save();
        painter.setOpacity(progress_);
        const QRectF badge(picture.center() - QPointF(kBadgeSize / 2, kBadgeSize / 2), QSizeF(kBadgeSize, kBadgeSize));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.92f));
        painter.drawEllipse(badge);
        const QSize glyph(20, 20);
        const QPixmap play = Icons::pixmap(QStringLiteral("play.fill"), Qt::black, glyph, devicePixelRatioF());
        painter.drawPixmap(QRectF(badge.center() - QPointF(glyph.width() / 2.0 - 2, glyph.height() / 2.0),
                                  QSizeF(glyph)),
                           play, QRectF(play.rect()));
        painter.restore();
    }

    const QFont font = pillFont();
    const QFontMetricsF metrics(font);
    const QString text = durationText();
    const QSizeF pillSize(metrics.horizontalAdvance(text) + 16, metrics.height() + 6);
    const QRectF pill(picture.bottomRight() - QPointF(10 + pillSize.width(), 10 + pillSize.height()), pillSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.65f));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, text);
    painter.restore();
}

void RecordingCard::paintText(QPainter& painter, const QRectF& block) const {
    const QRectF inner = block.adjusted(kTextPadding, kTextPadding, -kTextPadding, -kTextPadding);
    const QFontMetricsF titleMetrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(Qt::white);
    const QString title = titleMetrics.elidedText(titleText(), Qt::ElideRight, inner.width());
    painter.drawText(QPointF(inner.left(), inner.top() + titleMetrics.ascent()), title);

    const QFontMetricsF metrics(detailFont());
    const double top = inner.top() + titleMetrics.height() + kTextSpacing;
    const double baseline = top + metrics.ascent();
    painter.setFont(detailFont());
    painter.setPen(Theme::muted());
    painter.drawText(QPointF(inner.left(), baseline), dateText());

    // From the right: the size, then the marker label before it.
    constexpr double kSpacing = 8;
    const QString size = sizeText();
    double right = inner.right() - metrics.horizontalAdvance(size);
    painter.drawText(QPointF(right, baseline), size);
    if (const auto markers = markerText()) {
        right -= kSpacing + metrics.horizontalAdvance(*markers);
        painter.drawText(QPointF(right, baseline), *markers);
        const double side = std::round(metrics.height() * 0.8);
        right -= 3 + side;
        const QPixmap mark = Icons::pixmap(QStringLiteral("bookmark.fill"), Theme::muted(), QSize(int(side), int(side)),
                                           devicePixelRatioF());
        painter.drawPixmap(QRectF(right, top + (metrics.height() - side) / 2, side, side), mark, QRectF(mark.rect()));
    }
}

} // namespace zelvo
