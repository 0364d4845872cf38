#include "library/EmptyLibrary.h"

#include "library/BoardIllustration.h"
#include "library/DoduzezButton.h"
#include "library/Library.h"
#include "settings/RecorderLink.h"
#include "theme/Icons.h"
#include "theme/ChalkStroke.h"
#include "theme/CreditLine.h"
#include "theme/LogoMark.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo {

namespace {

constexpr double kLogoSize = 74;
constexpr double kUnderlineWidth = 260;
// Room around the board's slot for its shadow, its turn and a mind map wider than the board.
constexpr double kStageMarginX = 140;
constexpr double kStageMarginY = 60;

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

double springEasing(qreal progress) { return EmptyLibrary::spring(progress * EmptyLibrary::entranceMs / 1000.0); }

// The mark, moved and faded by the entrance.
class LogoSlot : public QWidget {
public:
    explicit LogoSlot(const EmptyLibrary& screen) : screen_(screen) {
        const QMarginsF over = LogoMark::overflow(kLogoSize);
        // The mark's frame sits at the column's leading edge; its overflow may reach past it.
        setFixedSize(static_cast<int>(std::ceil(kLogoSize + over.right())),
                     static_cast<int>(std::ceil(over.top() + kLogoSize + over.bottom())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(clamp01(screen_.logoOpacity()));
        LogoMark::paint(painter, QPointF(screen_.logoOffset(), LogoMark::overflow(kLogoSize).top()), kLogoSize);
    }

private:
    const EmptyLibrary& screen_;
};

// "ZELVO" over "STUDIO", the second line tucked 26 points up under the first, with a soft shadow.
class Headline : public QWidget {
public:
    Headline() {
        font_ = Theme::systemFont(92, QFont::Black);
        font_.setLetterSpacing(QFont::AbsoluteSpacing, -3);
        const QFontMetricsF metrics(font_);
        const double width = std::max(metrics.horizontalAdvance(first()), metrics.horizontalAdvance(second()));
        setFixedSize(static_cast<int>(std::ceil(width)) + 4, static_cast<int>(std::ceil(2 * metrics.height() - 26)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const QFontMetricsF metrics(font_);
        QPainterPath text;
        text.addText(QPointF(0, metrics.ascent()), font_, first());
        text.addText(QPointF(0, metrics.height() - 26 + metrics.ascent()), font_, second());
        if (shadow_.isNull()) {
            shadow_ = QImage(size() + QSize(60, 60), QImage::Format_ARGB32_Premultiplied);
            shadow_.fill(Qt::transparent);
            QPainter shadowPainter(&shadow_);
            shadowPainter.translate(30, 30);
            BoardPreview::paintShadow(shadowPainter, text, QColor::fromRgbF(0, 0, 0, 0.35f), 10, QPointF(0, 6));
        }
        painter.drawImage(QPointF(-30, -30), shadow_);
        painter.fillPath(text, Theme::sand());
    }

private:
    static QString first() { return QStringLiteral("ZELVO"); }
    static QString second() { return QStringLiteral("STUDIO"); }

    QFont font_;
    QImage shadow_;
};

// The chalk line under the motto, as wide as the entrance has drawn it.
class Underline : public QWidget {
public:
    explicit Underline(const EmptyLibrary& screen) : screen_(screen) {
        setFixedSize(static_cast<int>(kUnderlineWidth * 1.1), 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double width = std::max(0.0, screen_.underlineWidth());
        if (width < 0.5) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width, 0);
        QColor clear = Theme::sky();
        clear.setAlphaF(0);
        fill.setColorAt(0, Theme::skyBright());
        fill.setColorAt(1, clear);
        painter.fillPath(ChalkStroke::path(QRectF(0, 0, width, 12)), fill);
    }

private:
    const EmptyLibrary& screen_;
};

// The place of the drawing in the layout: at most 520 points wide, 360 high.
class BoardSlot : public QWidget {
public:
    BoardSlot() {
        setMaximumWidth(520);
        setMinimumWidth(160);
        setFixedHeight(static_cast<int>(BoardPreview::height));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return QSize(520, static_cast<int>(BoardPreview::height)); }
};

// The board drawing over its slot and around it, turned about its vertical axis in perspective,
// faded and moved by the entrance. It takes no clicks, so whatever it overlaps stays usable.
class BoardStage : public QWidget {
public:
    BoardStage(const EmptyLibrary& screen, QWidget* parent) : QWidget(parent), screen_(screen) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void follow(const QRect& slot) {
        setGeometry(slot.adjusted(static_cast<int>(-kStageMarginX), static_cast<int>(-kStageMarginY),
                                  static_cast<int>(kStageMarginX), static_cast<int>(kStageMarginY)));
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double opacity = clamp01(screen_.boardOpacity());
        if (opacity <= 0) {
            return;
        }
        const double ratio = devicePixelRatioF();
        const QSizeF board(width() - 2 * kStageMarginX, BoardPreview::height);
        const QSize pixels = (QSizeF(width(), height()) * ratio).toSize();
        if (cache_.size() != pixels) {
            cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            cache_.setDevicePixelRatio(ratio);
            cache_.fill(Qt::transparent);
            QPainter drawing(&cache_);
            drawing.translate(kStageMarginX, kStageMarginY);
            BoardPreview::paint(drawing, board);
        }
        // A turn about the vertical axis seen from a distance of the larger side over 0.6.
        const double angle = screen_.boardAngle() * std::numbers::pi / 180.0;
        const double distance = std::max(board.width(), board.height()) / 0.6;
        const QTransform turn(std::cos(angle), 0, -std::sin(angle) / distance, 0, 1, 0, 0, 0, 1);
        QTransform transform;
        transform.translate(width() / 2.0, height() / 2.0 + screen_.boardOffset());
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setOpacity(opacity);
        painter.setTransform(turn * transform);
        painter.drawImage(QPointF(-width() / 2.0, -height() / 2.0), cache_);
    }

private:
    const EmptyLibrary& screen_;
    QImage cache_;
};

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

double EmptyLibrary::spring(double seconds) {
    constexpr double response = 0.9;
    constexpr double damping = 0.8;
    const double omega = 2 * std::numbers::pi / response;
    const double damped = omega * std::sqrt(1 - damping * damping);
    const double t = std::max(0.0, seconds);
    return 1 - std::exp(-damping * omega * t) *
                   (std::cos(damped * t) + damping * omega / damped * std::sin(damped * t));
}

QString EmptyLibrary::captionText(const std::filesystem::path& folder) {
    std::filesystem::path last = folder.filename();
    std::filesystem::path parent = folder.parent_path();
    if (last.empty()) { // a trailing slash
        last = parent.filename();
        parent = parent.parent_path();
    }
    // A folder's name never breaks across lines: its blanks are non-breaking.
    const auto unbroken = [](const std::filesystem::path& name) {
        return QString::fromStdString(name.string()).replace(QLatin1Char(' '), QChar(0x00A0));
    };
    return QStringLiteral("Atajo: Ctrl+G desde cualquier app · Los videos se guardan en ") + unbroken(parent.filename()) +
           QStringLiteral(" › ") + unbroken(last);
}

EmptyLibrary::EmptyLibrary(QWidget* parent) : EmptyLibrary(Library::shared(), parent) {}

EmptyLibrary::EmptyLibrary(Library& library, QWidget* parent) : QWidget(parent) {
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(entranceMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    QEasingCurve curve;
    curve.setCustomType(springEasing);
    animation_->setEasingCurve(curve);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(animation_, &QVariantAnimation::finished, this, [this] { setProgress(1.0); });

    auto* column = new QWidget;
    column->setMaximumWidth(470);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    logo_ = new LogoSlot(*this);
    columnLayout->addWidget(logo_);
    columnLayout->addSpacing(14);
    columnLayout->addWidget(new Headline);
    columnLayout->addSpacing(2);
    columnLayout->addWidget(plainLabel(QStringLiteral("Su doduzez digital interactiva"),
                                       Theme::systemFont(24, QFont::DemiBold), Theme::sand()));
    columnLayout->addSpacing(10);
    QColor motto = Theme::sand();
    motto.setAlphaF(0.85f);
    columnLayout->addWidget(plainLabel(QStringLiteral("Escriba, explique y grabe."), Theme::systemFont(18), motto));
    columnLayout->addSpacing(14);
    underline_ = new Underline(*this);
    columnLayout->addWidget(underline_);
    columnLayout->addSpacing(26);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 0, 0, 0);
    record_ = new StyledButton(QStringLiteral("Grabar ahora"), PrimaryButtonStyle{true});
    record_->setIcon(Icons::whiteDot(9));
    record_->setIconSize(QSize(9, 9));
    connect(record_, &QAbstractButton::clicked, this, [] { RecorderLink::shared().openSetup(); });
    buttons->addWidget(record_, 0, Qt::AlignVCenter);
    doduzez_ = new DoduzezButton;
    buttons->addWidget(doduzez_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    columnLayout->addLayout(buttons);
    columnLayout->addSpacing(12);
    caption_ = plainLabel(captionText(library.folder()), Theme::systemFont(11), Theme::muted());
    caption_->setWordWrap(true);
    columnLayout->addWidget(caption_);

    slot_ = new BoardSlot;
    slot_->installEventFilter(this);

    auto* rowBox = new QWidget;
    rowBox->installEventFilter(this);
    auto* row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(44);
    row->addWidget(column, 0, Qt::AlignVCenter);
    row->addWidget(slot_, 1, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(26);
    layout->addWidget(rowBox, 0, Qt::AlignHCenter);
    layout->addWidget(new CreditLine, 0, Qt::AlignLeft);

    stage_ = new BoardStage(*this, this);
}

bool EmptyLibrary::isSettled() const { return appear_ && animation_->state() == QAbstractAnimation::Stopped; }

double EmptyLibrary::logoOffset() const { return -18 * (1 - progress_); }
double EmptyLibrary::logoOpacity() const { return progress_; }
double EmptyLibrary::underlineWidth() const { return kUnderlineWidth * progress_; }
double EmptyLibrary::boardAngle() const { return -20 + 12 * progress_; }
double EmptyLibrary::boardOpacity() const { return progress_; }
double EmptyLibrary::boardOffset() const { return 20 * (1 - progress_); }

bool EmptyLibrary::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == slot_ || watched == slot_->parentWidget()) && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                             event->type() == QEvent::Show)) {
        static_cast<BoardStage*>(stage_)->follow(QRect(slot_->mapTo(this, QPoint(0, 0)), slot_->size()));
    }
    return QWidget::eventFilter(watched, event);
}

void EmptyLibrary::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appear_) {
        return;
    }
    appear_ = true;
    animation_->start();
}

void EmptyLibrary::setProgress(double progress) {
    progress_ = progress;
    logo_->update();
    underline_->update();
    stage_->update();
}

} // namespace zelvo
