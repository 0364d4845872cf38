#include "presenter/ZoomControls.h"

#include "settings/RecorderLink.h"
#include "theme/BarButton.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr int smallSide = 28;

RecorderLink& rec() { return RecorderLink::shared(); }

// The gold rounded rectangle behind the capsule's items.
class ZoomCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Theme::gold());
    }
};

// The capsule's way in and out: scaled from 0.8 about its centre to full size while it fades in.
class ScaleFade : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    double progress() const { return progress_; }
    void setProgress(double progress) {
        progress_ = progress;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        const QRectF frame(offset, pixmap.deviceIndependentSize());
        const double scale = 0.8 + 0.2 * progress_;
        painter->save();
        painter->setOpacity(std::clamp(progress_, 0.0, 1.0));
        painter->translate(frame.center());
        painter->scale(scale, scale);
        painter->translate(-frame.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double progress_ = 0.0;
};

// "Volver": the navy pill that ends the zoom.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QStringLiteral("Volver"));
        setToolTip(QStringLiteral("Volver a la vista normal (Ctrl+Z)"));
        setFocusPolicy(Qt::NoFocus);
        setFont(Theme::systemFont(11, QFont::Bold));
        setFixedSize(sizeHint());
    }

    QSize sizeHint() const override {
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
        return {8 + iconSide + 4 + textWidth + 8, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        QColor fill = Theme::navy();
        fill.setAlphaF(0.85f);
        painter.fillPath(pill, fill);
        const QPixmap glyph =
            Icons::pixmap(QStringLiteral("arrow.uturn.backward"), Theme::gold(), {iconSide, iconSide}, devicePixelRatioF());
        painter.drawPixmap(QPointF(8, (height() - iconSide) / 2.0), glyph);
        painter.setPen(Theme::gold());
        painter.drawText(QRectF(8 + iconSide + 4, 0, width() - 16 - iconSide - 4, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }

private:
    static constexpr int iconSide = 12;
};

} // namespace

SmallBarButton::SmallBarButton(const QString& symbol, const QString& help, std::function<void()> action,
                               QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), action_(std::move(action)) {
    setToolTip(help);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(smallSide, smallSide);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_) {
            action_();
        }
    });
}

void SmallBarButton::setSymbol(const QString& symbol) {
    if (symbol != symbol_) {
        symbol_ = symbol;
        update();
    }
}

void SmallBarButton::setHelp(const QString& help) { setToolTip(help); }

QSize SmallBarButton::sizeHint() const { return {smallSide, smallSide}; }

// The circle is the hit area.
bool SmallBarButton::hitButton(const QPoint& pos) const {
    const double dx = pos.x() - smallSide / 2.0;
    const double dy = pos.y() - smallSide / 2.0;
    return dx * dx + dy * dy <= smallSide * smallSide / 4.0;
}

void SmallBarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hover_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 56)); // white at 0.22
        painter.drawEllipse(QRectF(0, 0, smallSide, smallSide));
    }
    // No colour of its own: the foreground of the surroundings.
    const QColor tint = palette().color(QPalette::WindowText);
    constexpr int glyphSide = 15;
    const QPixmap glyph = Icons::pixmap(symbol_, tint, {glyphSide, glyphSide}, devicePixelRatioF());
    painter.drawPixmap(QPointF((smallSide - glyphSide) / 2.0, (smallSide - glyphSide) / 2.0), glyph);
}

void SmallBarButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SmallBarButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ZoomControls::ZoomControls(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    zoom_ = new BarButton(QStringLiteral("plus.magnifyingglass"),
                          QStringLiteral("Zoom: acercar donde está el mouse (Ctrl+Z) · Alt + rueda para un zoom continuo"),
                          false, [] { rec().toggleZoom(); }, this);
    zoom_->setObjectName(QStringLiteral("zoom"));
    area_ = new BarButton(QStringLiteral("plus.viewfinder"),
                          QStringLiteral("Acercar a un área: dibuja un rectángulo sobre lo que quieres mostrar (Ctrl+A)"), false,
                          [] { rec().zoomToArea(); }, this);
    area_->setObjectName(QStringLiteral("area"));

    capsule_ = new ZoomCapsule(this);
    capsule_->setObjectName(QStringLiteral("capsule"));
    capsule_->setFixedHeight(34);
    QPalette navy = capsule_->palette();
    navy.setColor(QPalette::WindowText, Theme::navy());
    capsule_->setPalette(navy);
    auto* items = new QHBoxLayout(capsule_);
    items->setContentsMargins(4, 0, 4, 0);
    items->setSpacing(2);

    auto* title = new QLabel(QStringLiteral("ZOOM"), capsule_);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = Theme::systemFont(10, QFont::ExtraBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    title->setFont(titleFont);
    title->setContentsMargins(6, 0, 0, 0);
    auto* out = new SmallBarButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Alejar un paso (Ctrl+−)"),
                                   [] { rec().zoomOutStep(); }, capsule_);
    out->setObjectName(QStringLiteral("zoomOut"));
    level_ = new QLabel(capsule_);
    level_->setObjectName(QStringLiteral("level"));
    level_->setTextFormat(Qt::PlainText);
    level_->setFont(Theme::systemFont(12, QFont::Bold));
    level_->setAlignment(Qt::AlignCenter);
    level_->setMinimumWidth(34);
    auto* in = new SmallBarButton(QStringLiteral("plus.magnifyingglass"), QStringLiteral("Acercar más (Ctrl++)"),
                                  [] { rec().zoomIn(); }, capsule_);
    in->setObjectName(QStringLiteral("zoomIn"));
    follow_ = new SmallBarButton(QString(), QString(), [] { rec().toggleZoomFollow(); }, capsule_);
    follow_->setObjectName(QStringLiteral("follow"));
    auto* other = new SmallBarButton(QStringLiteral("plus.viewfinder"), QStringLiteral("Acercar a otra área (Ctrl+A)"),
                                     [] { rec().zoomToArea(); }, capsule_);
    other->setObjectName(QStringLiteral("otherArea"));
    auto* back = new BackButton(capsule_);
    back->setObjectName(QStringLiteral("back"));
    connect(back, &QAbstractButton::clicked, this, [] { rec().resetZoom(); });
    for (QWidget* item : std::initializer_list<QWidget*>{title, out, level_, in, follow_, other, back}) {
        items->addWidget(item, 0, Qt::AlignVCenter);
    }

    spotlight_ = new BarButton(QString(), QString(), false, [] { rec().toggleSpotlight(); }, this);
    spotlight_->setObjectName(QStringLiteral("spotlight"));

    row->addWidget(zoom_);
    row->addWidget(area_);
    row->addWidget(capsule_);
    row->addWidget(spotlight_);
    capsule_->hide();

    capsuleMotion_ = new QVariantAnimation(this);
    capsuleMotion_->setDuration(200);
    connect(capsuleMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (auto* effect = dynamic_cast<ScaleFade*>(capsule_->graphicsEffect())) {
            effect->setProgress(value.toDouble());
        }
    });
    connect(capsuleMotion_, &QVariantAnimation::finished, this, [this] {
        capsule_->setGraphicsEffect(nullptr); // deletes the effect
        if (!capsuleWanted_) {
            capsule_->hide();
            zoom_->show();
            area_->show();
        }
    });
    refresh();
}

void ZoomControls::moveCapsule(bool in) {
    auto* effect = dynamic_cast<ScaleFade*>(capsule_->graphicsEffect());
    if (effect == nullptr) {
        effect = new ScaleFade(capsule_);
        effect->setProgress(in ? 0.0 : 1.0);
        capsule_->setGraphicsEffect(effect);
    }
    if (in) {
        zoom_->hide();
        area_->hide();
        capsule_->show();
    }
    capsuleMotion_->stop();
    capsuleMotion_->setStartValue(effect->progress());
    capsuleMotion_->setEndValue(in ? 1.0 : 0.0);
    capsuleMotion_->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    capsuleMotion_->start();
}

void ZoomControls::refresh() {
    RecorderLink& link = rec();
    // The capsule takes the two buttons' place while zoomed; they come back once it has gone.
    const bool zoomOn = link.isZoomOn();
    if (zoomOn != capsuleWanted_) {
        capsuleWanted_ = zoomOn;
        moveCapsule(zoomOn);
    }
    level_->setText(label(link.currentZoomLevel()));
    if (link.isZoomFollowing()) {
        follow_->setSymbol(QStringLiteral("cursorarrow.motionlines"));
        follow_->setHelp(QStringLiteral("Sigue al mouse · toca para dejarlo fijo aquí"));
    } else {
        follow_->setSymbol(QStringLiteral("pin.fill"));
        follow_->setHelp(QStringLiteral("Fijo · toca para que siga al mouse"));
    }
    const bool spot = link.isSpotlightOn();
    spotlight_->setSymbol(spot ? QStringLiteral("flashlight.on.fill") : QStringLiteral("flashlight.off.fill"));
    spotlight_->setHelp(spot ? QStringLiteral("Quitar el foco (Ctrl+F)")
                             : QStringLiteral("Foco: oscurece todo menos alrededor del mouse (Ctrl+F)"));
    spotlight_->setOn(spot);
}

QString ZoomControls::label(double level) {
    if (level == std::round(level)) {
        return QString::number(static_cast<long long>(std::round(level))) + QChar(0x00D7);
    }
    return QString::asprintf("%.1f", level).replace(u'.', u',') + QChar(0x00D7);
}

QString ZoomControls::levelText() const { return level_->text(); }

} // namespace zelvo
