#include "theme/SetupCard.h"

#include "platform/defaults/UserDefaults.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace zelvo {

namespace {

constexpr int kAnimationMs = 200;
constexpr double kCornerRadius = 14;
constexpr int kIconSize = 13;
constexpr int kIconFrame = 18;
constexpr int kChevronSize = 11;
constexpr int kSpacing = 9;
constexpr int kPadH = 14;
constexpr int kPadV = 11;
constexpr double kTitleSize = 13;

// The header: icon, title, a flexible space and the chevron, all of it one hit area.
class CardHeader : public QAbstractButton {
public:
    CardHeader(const SetupCard* card, QWidget* parent) : QAbstractButton(parent), card_(card) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(Theme::systemFont(kTitleSize, QFont::DemiBold));
        const int height = std::max({metrics.height(), kIconSize, kChevronSize}) + 2 * kPadV;
        const int width = 2 * kPadH + kIconFrame + kSpacing + metrics.horizontalAdvance(card_->title()) + kSpacing +
                          kChevronSize;
        return QSize(width, height);
    }

    QSize minimumSizeHint() const override { return QSize(2 * kPadH + kIconFrame + kChevronSize, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect inner = rect().adjusted(kPadH, kPadV, -kPadH, -kPadV);
        const double dpr = devicePixelRatioF();

        const QPixmap icon = Icons::pixmap(card_->symbol(), Theme::sky(),
                                           QSize(kIconSize, kIconSize), dpr);
        const QRectF iconFrame(inner.left(), inner.top(), kIconFrame, inner.height());
        if (!icon.isNull()) {
            const QRectF at(iconFrame.center().x() - kIconSize / 2.0, iconFrame.center().y() - kIconSize / 2.0,
                            kIconSize, kIconSize);
            painter.drawPixmap(at, icon, QRectF(icon.rect()));
        }

        const QRectF chevronFrame(inner.right() + 1 - kChevronSize, inner.center().y() - kChevronSize / 2.0 + 0.5,
                                  kChevronSize, kChevronSize);
        const QRectF titleFrame(iconFrame.right() + kSpacing, inner.top(),
                                chevronFrame.left() - kSpacing - (iconFrame.right() + kSpacing), inner.height());
        painter.setFont(Theme::systemFont(kTitleSize, QFont::DemiBold));
        painter.setPen(Theme::sand());
        const QString title =
            painter.fontMetrics().elidedText(card_->title(), Qt::ElideRight, static_cast<int>(titleFrame.width()));
        painter.drawText(titleFrame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);

        const QPixmap chevron = Icons::pixmap(QStringLiteral("chevron.down"), Theme::muted(),
                                              QSize(kChevronSize, kChevronSize), dpr);
        if (!chevron.isNull()) {
            painter.save();
            painter.translate(chevronFrame.center());
            painter.rotate(card_->chevronAngle());
            painter.drawPixmap(QRectF(-kChevronSize / 2.0, -kChevronSize / 2.0, kChevronSize, kChevronSize), chevron,
                               QRectF(chevron.rect()));
            painter.restore();
        }
    }

private:
    const SetupCard* card_;
};

bool storedOpen(const QString& key, bool openByDefault) {
    const QVariant stored = UserDefaults::standard().object(SetupCard::defaultsKey(key));
    if (stored.isValid() && stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    return openByDefault;
}

} // namespace

SetupCard::SetupCard(const QString& title, const QString& symbol, const QString& key, bool openByDefault,
                     const std::vector<QWidget*>& content, QWidget* parent)
    : QWidget(parent),
      title_(title),
      symbol_(symbol),
      key_(key),
      open_(storedOpen(key, openByDefault)),
      progress_(open_ ? 1.0 : 0.0),
      header_(new CardHeader(this, this)),
      body_(new QWidget(this)),
      animation_(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_StyledBackground, false);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(header_);

    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(14, 2, 14, 14);
    bodyLayout->setSpacing(10);
    for (QWidget* widget : content) {
        if (widget != nullptr) {
            bodyLayout->addWidget(widget);
        }
    }
    stack->addWidget(body_);
    body_->setVisible(open_);

    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toDouble();
        if (fade_ != nullptr) {
            fade_->setOpacity(progress_);
        }
        header_->update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        // Without an idle effect the body paints directly, and a dimmed card can fade it as a whole.
        body_->setGraphicsEffect(nullptr);
        fade_ = nullptr;
        body_->setVisible(open_);
    });

    connect(header_, &QAbstractButton::clicked, this, &SetupCard::toggle);
}

QString SetupCard::defaultsKey(const QString& key) {
    return QStringLiteral("panel.") + key;
}

void SetupCard::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    header_->updateGeometry();
    header_->update();
}

void SetupCard::toggle() {
    open_ = !open_;
    UserDefaults::standard().set(defaultsKey(key_), open_);
    animate();
}

double SetupCard::chevronAngle() const {
    return -90.0 * (1.0 - progress_);
}

void SetupCard::animate() {
    animation_->stop();
    if (open_) {
        body_->setVisible(true);
    }
    if (fade_ == nullptr) {
        fade_ = new QGraphicsOpacityEffect(body_);
        body_->setGraphicsEffect(fade_);
    }
    fade_->setOpacity(progress_);
    animation_->setStartValue(progress_);
    animation_->setEndValue(open_ ? 1.0 : 0.0);
    animation_->start();
}

void SetupCard::paintEvent(QPaintEvent*) { Theme::paintPanel(*this, kCornerRadius); }

} // namespace zelvo
