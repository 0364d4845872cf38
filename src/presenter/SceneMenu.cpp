#include "presenter/SceneMenu.h"

#include "settings/RecorderLink.h"
#include "theme/ActionItem.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QMenu>
#include <QPainter>
#include <QScreen>

namespace zelvo {

namespace {
constexpr int side = 30;
constexpr int glyphSide = 18;
} // namespace

SceneMenu::SceneMenu(QWidget* parent) : QAbstractButton(parent) {
    setToolTip(QStringLiteral("Vista del video: pantalla y burbuja, solo tú, tú al lado o tú en columna (Ctrl+1 a Ctrl+4)"));
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(side, side);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = makeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(menuPlace(menu->sizeHint()));
    });
    refresh();
}

QPoint SceneMenu::menuPlace(QSize menuSize) const {
    // Under the bar where the menu fits, otherwise over it: never across the bar.
    const QRect bar = window()->geometry();
    const QPoint below(mapToGlobal(QPoint(0, 0)).x(), bar.bottom() + 1);
    const QScreen* shown = screen();
    if (shown == nullptr || below.y() + menuSize.height() <= shown->availableGeometry().bottom() + 1) {
        return below;
    }
    return QPoint(below.x(), bar.top() - menuSize.height());
}

void SceneMenu::refresh() {
    const RecorderLink::Scene scene = RecorderLink::shared().currentScene();
    const QString symbol = RecorderLink::symbol(scene);
    const bool lit = scene != RecorderLink::Scene::screen;
    if (symbol != symbol_ || lit != lit_) {
        symbol_ = symbol;
        lit_ = lit;
        update();
    }
}

QMenu* SceneMenu::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    const RecorderLink::Scene current = RecorderLink::shared().currentScene();
    for (const RecorderLink::Scene scene : RecorderLink::allScenes) {
        QString title = RecorderLink::title(scene);
        if (scene == current) {
            title += QStringLiteral("  ✓");
        }
        auto* item = new ActionItem(title, [scene] { RecorderLink::shared().setScene(scene); }, menu);
        item->setIcon(Icons::icon(RecorderLink::symbol(scene), Theme::sand(), {16, 16}));
        item->setShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | static_cast<Qt::Key>(Qt::Key_0 + static_cast<int>(scene))));
        menu->addAction(item);
    }
    return menu;
}

QSize SceneMenu::sizeHint() const { return {side, side}; }

void SceneMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (lit_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface2());
        painter.drawEllipse(QRectF(0, 0, side, side));
    }
    const QPixmap glyph =
        Icons::pixmap(symbol_, lit_ ? Theme::sky() : Theme::sand(), {glyphSide, glyphSide}, devicePixelRatioF());
    painter.drawPixmap(QPointF((side - glyphSide) / 2.0, (side - glyphSide) / 2.0), glyph);
}

} // namespace zelvo
