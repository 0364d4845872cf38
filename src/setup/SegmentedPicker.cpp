#include "setup/SegmentedPicker.h"

#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numeric>

namespace zelvo {

namespace {

constexpr int kHeight = 24;
constexpr double kTrackRadius = 7;
constexpr double kSegmentRadius = 5.5;
constexpr int kInset = 2;
constexpr double kTextSize = 11;
constexpr int kIconSize = 12;
constexpr int kSpacing = 2;
constexpr int kTextMargin = 5;

QFont segmentFont(bool selected) {
    return Theme::systemFont(kTextSize, selected ? QFont::DemiBold : QFont::Medium);
}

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
        setFont(segmentFont(false));
    }

    void setSelected(bool selected) {
        selected_ = selected;
        setFont(segmentFont(selected));
        update();
    }

    // Wide enough for the label in the heavier weight of the chosen segment, so choosing it cuts nothing.
    QSize sizeHint() const override {
        if (!segment_.symbol.isEmpty()) {
            return QSize(kIconSize + 14, kHeight - 2 * kInset);
        }
        const QFontMetrics metrics(segmentFont(true));
        return QSize(metrics.horizontalAdvance(segment_.text) + 2 * kTextMargin, kHeight - 2 * kInset);
    }

    QSize minimumSizeHint() const override { return QSize(16, kHeight - 2 * kInset); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected_) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSegmentRadius, kSegmentRadius);
            painter.fillPath(path, Theme::surface2());
            painter.setPen(QPen(Theme::border(), 1));
            painter.drawPath(path);
        }
        const QColor ink = selected_ ? QColor(Qt::white) : Theme::muted();
        if (!segment_.symbol.isEmpty()) {
            const QPixmap icon = Icons::pixmap(segment_.symbol, ink, QSize(kIconSize, kIconSize), devicePixelRatioF());
            painter.drawPixmap(QRectF((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0, kIconSize, kIconSize),
                               icon, QRectF(icon.rect()));
            return;
        }
        painter.setFont(font());
        painter.setPen(ink);
        const QString shown = painter.fontMetrics().elidedText(segment_.text, Qt::ElideRight, width() - 2);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, shown);
    }

private:
    SegmentedPicker::Segment segment_;
    bool selected_ = false;
};

} // namespace

SegmentedPicker::SegmentedPicker(std::vector<Segment> segments, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        auto* button = new SegmentButton(std::move(segments[i]), this);
        buttons_.push_back(button);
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
        button->setSelected(selected_ && static_cast<std::size_t>(*selected_) == i);
    }
}

QSize SegmentedPicker::sizeHint() const {
    int width = 2 * kInset - kSpacing;
    for (const QAbstractButton* button : buttons_) {
        width += button->sizeHint().width() + kSpacing;
    }
    return QSize(width, kHeight);
}

std::vector<int> SegmentedPicker::segmentWidths(const std::vector<int>& natural, int available) {
    // Water-filling: a label longer than the equal share keeps its own width and the others share what
    // is left, until every sharing label fits. When even the natural widths do not fit, the segments
    // give up the same fraction.
    const int n = static_cast<int>(natural.size());
    std::vector<int> widths(natural.size(), 0);
    std::vector<bool> own(natural.size(), false);
    int rest = std::max(available, 0);
    int sharing = n;
    for (bool changed = true; changed && sharing > 0;) {
        changed = false;
        for (int i = 0; i < n; ++i) {
            if (!own[i] && natural[i] * sharing > rest) {
                own[i] = true;
                rest -= natural[i];
                --sharing;
                changed = true;
            }
        }
    }
    if (rest < 0) {
        const long total = std::accumulate(natural.begin(), natural.end(), 0L);
        int given = 0;
        for (int i = 0; i < n; ++i) {
            widths[i] = static_cast<int>(natural[i] * static_cast<long>(std::max(available, 0)) / total);
            given += widths[i];
        }
        widths.back() += std::max(available, 0) - given;
        return widths;
    }
    // The pixels the division leaves go one each to the first sharing segments.
    int extra = sharing > 0 ? rest % sharing : 0;
    for (int i = 0; i < n; ++i) {
        if (own[i]) {
            widths[i] = natural[i];
        } else {
            widths[i] = rest / sharing + (extra > 0 ? 1 : 0);
            --extra;
        }
    }
    return widths;
}

void SegmentedPicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSegments();
}

void SegmentedPicker::layoutSegments() {
    std::vector<int> natural;
    natural.reserve(buttons_.size());
    for (const QAbstractButton* button : buttons_) {
        natural.push_back(button->sizeHint().width());
    }
    const int gaps = kSpacing * std::max(0, count() - 1);
    const std::vector<int> widths = segmentWidths(natural, width() - 2 * kInset - gaps);
    int x = kInset;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setGeometry(x, kInset, widths[i], height() - 2 * kInset);
        x += widths[i] + kSpacing;
    }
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
