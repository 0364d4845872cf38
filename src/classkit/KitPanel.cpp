#include "classkit/KitPanel.h"

#include "classkit/ClassKit.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Screens.h"
#include "settings/RecorderLink.h"
#include "theme/DraggableHostingView.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zelvo {

namespace {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The header's "xmark".
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setToolTip(QStringLiteral("Ocultar (Ctrl+K)"));
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawPixmap(QPointF(3, 3), Icons::pixmap(QStringLiteral("xmark"), Theme::muted(), {10, 10}, devicePixelRatioF()));
    }
};

constexpr int rowHeight = 36;
constexpr int symbolWidth = 18;

} // namespace

KitPanel& KitPanel::shared() {
    static auto* instance = new KitPanel();
    return *instance;
}

int KitPanel::height(std::size_t items) {
    return static_cast<int>(std::min<std::size_t>(items * 38 + 64, 460));
}

void KitPanel::show() {
    const std::vector<KitItem>& items = ClassKit::shared().items;
    if (items.empty()) {
        RecorderLink::shared().flashMessage(QStringLiteral("Prepara el material en el panel de grabación"));
        return;
    }
    if (panel_ == nullptr) {
        panel_ = new FloatingPanel(FloatingPanel::statusLevel);
        panel_->setAttribute(Qt::WA_TranslucentBackground);
        panel_->setOnAllDesktops(true);
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(new DraggableHostingView(new KitPanelView));
        panel_->resize(width, 300);
    }
    const int h = height(items.size());

    std::optional<Screen> screen = RecorderLink::shared().screenOfRecording();
    if (!screen) {
        screen = Screens::main();
    }
    if (!screen) {
        const std::vector<Screen> all = Screens::all();
        if (!all.empty()) {
            screen = all.front();
        }
    }
    const Rect area = screen ? screen->visibleFrame : Rect();
    const Rect frame = panel_->frame();
    if (visible && frame.intersects(area)) {
        // Where the teacher put it, only resized.
        panel_->setFrame(Rect(frame.minX(), frame.minY(), width, h));
    } else {
        panel_->setFrame(Rect(area.maxX() - 290, area.midY() - h / 2.0, width, h));
    }
    panel_->orderFront();
    visible = true;
}

void KitPanel::hide() {
    if (panel_ != nullptr) {
        panel_->orderOut();
    }
    visible = false;
}

void KitPanel::toggle() {
    if (visible) {
        hide();
    } else {
        show();
    }
}

KitRow::KitRow(const KitItem& item, QWidget* parent)
    : QAbstractButton(parent), symbol_(item.symbol()), title_(item.title) {
    setToolTip(QStringLiteral("Abrir y marcar este momento en el video"));
    setFocusPolicy(Qt::NoFocus);
    setFont(Theme::systemFont(13));
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [id = item.id] {
        // The row may outlive its item by a moment: open what the kit holds now.
        for (const KitItem& current : ClassKit::shared().items.get()) {
            if (current.id == id) {
                const KitItem chosen = current;
                ClassKit::shared().open(chosen);
                return;
            }
        }
    });
}

QString KitRow::shownTitle() const {
    const int available = width() - 8 - symbolWidth - 9 - 8;
    return QFontMetrics(font()).elidedText(title_, Qt::ElideMiddle, std::max(0, available));
}

QSize KitRow::sizeHint() const { return {200, rowHeight}; }

void KitRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(background, isDown() ? Theme::surface2() : Theme::surface());
    constexpr int glyph = 16;
    painter.drawPixmap(QPointF(8 + (symbolWidth - glyph) / 2.0, (height() - glyph) / 2.0),
                       Icons::pixmap(symbol_, Theme::sky(), {glyph, glyph}, devicePixelRatioF()));
    painter.setPen(Theme::sand());
    painter.drawText(QRectF(8 + symbolWidth + 9, 0, width() - 8 - symbolWidth - 9 - 8, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
}

KitPanelView::KitPanelView(QWidget* parent) : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 6, 0);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Icons::pixmap(QStringLiteral("books.vertical.fill"), Theme::sky(), {14, 14}, devicePixelRatioF()));
    header->addWidget(symbol);
    header->addWidget(plainLabel(QStringLiteral("Material de la clase"), Theme::systemFont(12, QFont::DemiBold), Theme::sand(), this));
    header->addStretch(1);
    close_ = new CloseButton(this);
    connect(close_, &QAbstractButton::clicked, this, [] { KitPanel::shared().hide(); });
    header->addWidget(close_);
    stack->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new QWidget;
    rows->setAutoFillBackground(false);
    list_ = new QVBoxLayout(rows);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    list_->addStretch(1);
    scroll->setWidget(rows);
    // The scroll area paints its content's background; the panel's own shows through instead.
    rows->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    stack->addWidget(scroll, 1);

    auto* footer = plainLabel(QStringLiteral("Al abrir, queda como capítulo del video."), Theme::systemFont(10), Theme::muted(), this);
    footer->setContentsMargins(6, 0, 6, 0);
    stack->addWidget(footer);

    connect(&ClassKit::shared(), &ObservableObject::objectWillChange, this, [this] {
        // Announced before the list changes: rebuild once it has.
        if (!rebuildPending_) {
            rebuildPending_ = true;
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        }
    });
    rebuild();
}

void KitPanelView::rebuild() {
    rebuildPending_ = false;
    for (KitRow* row : rows()) {
        list_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    int at = 0;
    for (const KitItem& item : ClassKit::shared().items.get()) {
        list_->insertWidget(at++, new KitRow(item, list_->parentWidget()));
    }
}

QList<KitRow*> KitPanelView::rows() const {
    QList<KitRow*> found;
    for (int i = 0; i < list_->count(); ++i) {
        if (auto* row = qobject_cast<KitRow*>(list_->itemAt(i)->widget())) {
            found << row;
        }
    }
    return found;
}

void KitPanelView::paintEvent(QPaintEvent*) {
    QColor fill = Theme::navyDeep();
    fill.setAlphaF(0.96f);
    Theme::paintPanel(*this, 16, fill);
}

} // namespace zelvo
