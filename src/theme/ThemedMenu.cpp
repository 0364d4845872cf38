#include "theme/ThemedMenu.h"

#include "theme/Theme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace zelvo {

namespace {

constexpr const char* destructiveProperty = "zelvoDestructive";
constexpr int kRadius = 8;
constexpr int kPad = 12;

// A translucent theme colour laid over the navy backdrop, as an opaque colour.
QColor overNavy(const QColor& top) {
    const QColor& base = Theme::navy();
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - a) + top.redF() * a),
                            static_cast<float>(base.greenF() * (1 - a) + top.greenF() * a),
                            static_cast<float>(base.blueF() * (1 - a) + top.blueF() * a));
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

ThemedMenu::ThemedMenu(QWidget* parent) : QMenu(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowFlag(Qt::NoDropShadowWindowHint);
    setFont(Theme::systemFont(13));
    setContentsMargins(0, 4, 0, 4);
}

void ThemedMenu::markDestructive(QAction* action) { action->setProperty(destructiveProperty, true); }

bool ThemedMenu::isDestructive(const QAction* action) {
    return action != nullptr && action->property(destructiveProperty).toBool();
}

QColor ThemedMenu::textColor(const QAction* action) {
    if (!action->isEnabled()) {
        return Theme::muted();
    }
    return isDestructive(action) ? Theme::rec() : QColor(0xEC, 0xEC, 0xEE);
}

QColor ThemedMenu::panelFill() { return overNavy(Theme::surface2()); }

QColor ThemedMenu::itemWash(bool destructive) {
    return destructive ? withAlpha(Theme::rec(), 0.18) : withAlpha(Theme::sky(), 0.16);
}

void ThemedMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(panel, panelFill());
    painter.strokePath(panel, QPen(Theme::border(), 1));

    const QFontMetrics metrics(font());
    for (QAction* action : actions()) {
        if (!action->isVisible()) {
            continue;
        }
        const QRect item = actionGeometry(action);
        if (action->isSeparator()) {
            const double y = item.center().y() + 0.5;
            painter.setPen(QPen(Theme::border(), 1));
            painter.drawLine(QPointF(kPad - 4, y), QPointF(width() - kPad + 4, y));
            continue;
        }
        if (action == activeAction() && action->isEnabled()) {
            QPainterPath hover;
            hover.addRoundedRect(QRectF(item).adjusted(4, 0, -4, 0), 5, 5);
            painter.fillPath(hover, itemWash(isDestructive(action)));
        }
        int left = item.left() + kPad;
        if (!action->icon().isNull()) {
            const int side = 14;
            action->icon().paint(&painter, QRect(left, item.center().y() - side / 2, side, side));
            left += side + 8;
        }
        painter.setPen(textColor(action));
        const QRect textRect(left, item.top(), item.right() - kPad - left, item.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic,
                         metrics.elidedText(action->text(), Qt::ElideRight, textRect.width()));
    }
}

namespace ThemedDialog {

void apply(QDialog& dialog) {
    QPalette palette = dialog.palette();
    palette.setColor(QPalette::Window, overNavy(Theme::surface()));
    palette.setColor(QPalette::Base, Theme::navyDeep());
    palette.setColor(QPalette::Button, overNavy(Theme::surface2()));
    palette.setColor(QPalette::Highlight, Theme::brand());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, Theme::sky());
    dialog.setPalette(palette);
    const auto destructive = [](QAbstractButton* button) {
        if (auto* box = qobject_cast<QMessageBox*>(button->window())) {
            return box->buttonRole(button) == QMessageBox::DestructiveRole;
        }
        for (QWidget* parent = button->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
            if (auto* buttons = qobject_cast<QDialogButtonBox*>(parent)) {
                return buttons->buttonRole(button) == QDialogButtonBox::DestructiveRole;
            }
        }
        return false;
    };
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (destructive(button)) {
            markDestructive(*button);
        }
    }
}

void markDestructive(QAbstractButton& button) {
    button.setProperty(destructiveProperty, true);
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Theme::rec());
    button.setPalette(palette);
}

bool isDestructive(const QWidget* button) {
    return button != nullptr && button->property(destructiveProperty).toBool();
}

} // namespace ThemedDialog

} // namespace zelvo
