#include "setup/SegmentedPicker.h"

#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace zelvo {

namespace {

constexpr int kHeight = 24;
constexpr double kTrackRadius = 7;
constexpr double kSegmentRadius = 5.5;
constexpr int kInset = 2;
constexpr double kTextSize = 11;
constexpr int kIconSize = 12;

class SegmentButton : public QAbstractButton {
public:
    SegmentButton(SegmentedPicker::Segment segment, QWidget* parent)
        : QAbstractButton(parent), segment_(std::move(segment)) {
        setCheckable(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setText(segment_.text);
        if (!segment_.tooltip.isEmpty()) {
            setToolTip(segment_.tooltip);
        }
        setAccessibleName(segment_.text.isEmpty() ? segment_.tooltip : segment_.text);
    }

    bool selected = false;

    QSize sizeHint() const override {
        if (!segment_.symbol.isEmpty()) {
            return QSize(kIconSize + 14, kHeight - 2 * kInset);
        }
        const QFontMetrics metrics(Theme::systemFont(kTextSize, QFont::Medium));
        return QSize(metrics.horizontalAdvance(segment_.text) + 10, kHeight - 2 * kInset);
    }

    QSize minimumSizeHint() const override { return QSize(16, kHeight - 2 * kInset); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSegmentRadius, kSegmentRadius);
            painter.fillPath(path, Theme::surface2());
            painter.setPen(QPen(Theme::border(), 1));
            painter.drawPath(path);
        }
        const QColor ink = selected ? QColor(Qt::white) : Theme::muted();
        if (!segment_.symbol.isEmpty()) {
            const QPixmap icon = Icons::pixmap(segment_.symbol, ink, QSize(kIconSize, kIconSize), devicePixelRatioF());
            painter.drawPixmap(QRectF((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                               icon, QRectF(icon.rect()));
            return;
        }
        painter.setFont(Theme::systemFont(kTextSize, selected ? QFont::DemiBold : QFont::Medium));
        painter.setPen(ink);
        const QString shown = painter.fontMetrics().elidedText(segment_.text, Qt::ElideRight, width() - 2);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

private:
    SegmentedPicker::Segment segment_;
};

} // namespace

SegmentedPicker::SegmentedPicker(std::vector<Segment> segments, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(2);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto* button = new SegmentButton(std::move(segments[i]), this);
        buttons_.push_back(button);
        row->addWidget(button, 1);
        const int index = static_cast<int>(i);
        connect(button, &QAbstractButton::clicked, this, [this, index] { emit chosen(index); });
    }
}

void SegmentedPicker::setSelectedIndex(std::optional<int> index) {
    if (index && (*index < 0 || *index >= count())) {
        index.reset();
    }
    selected_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* button = static_cast<SegmentButton*>(buttons_[i]);
        button->selected = selected_ && static_cast<std::size_t>(*selected_) == i;
        button->update();
    }
}

QSize SegmentedPicker::sizeHint() const {
    int width = 2 * kInset;
    for (const QAbstractButton* button : buttons_) {
        width += button->sizeHint().width() + 2;
    }
    return QSize(width, kHeight);
}

void SegmentedPicker::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QWidget::changeEvent(event);
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kTrackRadius, kTrackRadius);
    painter.fillPath(path, Theme::surface());
    painter.setPen(QPen(Theme::border(), 1));
    painter.drawPath(path);
}

} // namespace zelvo
