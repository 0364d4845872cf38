#include "theme/ThemeStyle.h"

#include "theme/ButtonStyles.h"
#include "theme/Capsule.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/ThemedMenu.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace zelvo {

namespace {

constexpr int kScrollHandleMin = 24;
constexpr double kScrollHandleInset = 2;
constexpr int kChevronSize = 10;
constexpr int kButtonPadV = 6;
constexpr int kPickerItemPad = 10;

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

bool keyboardFocus(const QStyleOption& option) {
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

// The window that holds a pop-up picker's list.
bool isPickerPopup(const QWidget* widget) {
    return widget != nullptr && widget->inherits("QComboBoxPrivateContainer");
}

// The frameless text field of a number field or an editable picker: the field around it is drawn by
// this style, so the text field lets it show through instead of laying the palette's base over it.
bool isTextOfField(const QWidget* widget) {
    const QWidget* parent = widget != nullptr ? widget->parentWidget() : nullptr;
    return qobject_cast<const QAbstractSpinBox*>(parent) != nullptr || qobject_cast<const QComboBox*>(parent) != nullptr;
}

bool isDefaultButton(const QStyleOptionButton& option) {
    return (option.features & QStyleOptionButton::DefaultButton) != 0;
}

} // namespace

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QColor ThemeStyle::fieldFill(bool hovered) {
    return hovered ? Theme::surface2() : Theme::surface();
}

QColor ThemeStyle::focusOutline() {
    return Theme::mint();
}

QColor ThemeStyle::scrollHandle(bool active) {
    QColor handle = Theme::sand();
    handle.setAlphaF(active ? 0.45f : 0.28f);
    return handle;
}

void ThemeStyle::drawField(const QStyleOption& option, QPainter& painter, bool hovered) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!(option.state & State_Enabled)) {
        painter.setOpacity(disabledOpacity);
    }
    const QPainterPath shape = roundedPath(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius);
    painter.fillPath(shape, fieldFill(hovered));
    const bool focused = option.state & State_HasFocus;
    painter.strokePath(shape, QPen(focused ? focusOutline() : Theme::border(), 1));
    painter.restore();
}

void ThemeStyle::drawScrollBar(const QStyleOptionSlider& option, QPainter& painter) const {
    if (option.minimum == option.maximum) {
        return;
    }
    const QRect handle = subControlRect(CC_ScrollBar, &option, SC_ScrollBarSlider, nullptr);
    const bool active = (option.activeSubControls & SC_ScrollBarSlider) &&
                        (option.state & (State_MouseOver | State_Sunken));
    const QRectF shape = QRectF(handle).adjusted(kScrollHandleInset, kScrollHandleInset, -kScrollHandleInset,
                                                 -kScrollHandleInset);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(shape), scrollHandle(active));
    painter.restore();
}

void ThemeStyle::drawPushButton(const QStyleOptionButton& option, QPainter& painter, bool destructive) const {
    const bool pressed = option.state & (State_Sunken | State_On);
    const ButtonLook look = buttonLook(GhostButtonStyle{}, pressed);
    const QRectF rect = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!(option.state & State_Enabled)) {
        painter.setOpacity(disabledOpacity);
    }
    const QPainterPath shape = capsule(rect);
    if (isDefaultButton(option)) {
        // Red text on the brand gradient would not read: a destructive default is red itself.
        painter.fillPath(shape, destructive ? QBrush(Theme::rec()) : Theme::gradient(rect));
    } else {
        painter.fillPath(shape, look.fill);
        painter.strokePath(shape, QPen(look.outline, 1));
    }
    if (keyboardFocus(option)) {
        painter.strokePath(capsule(rect.adjusted(-1.5, -1.5, 1.5, 1.5)), QPen(focusOutline(), 1.5));
    }
    painter.restore();
}

void ThemeStyle::drawPickerItem(const QStyleOptionMenuItem& item, QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(item.rect, ThemedMenu::panelFill());
    const bool enabled = item.state & State_Enabled;
    if (enabled && (item.state & State_Selected)) {
        painter.fillPath(roundedPath(QRectF(item.rect).adjusted(4, 1, -4, -1), 5), ThemedMenu::itemWash(false));
    }
    const QRect text = item.rect.adjusted(kPickerItemPad, 0, -kPickerItemPad, 0);
    painter.setFont(item.font);
    painter.setPen(enabled ? Theme::sand() : Theme::muted());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextHideMnemonic,
                     QFontMetrics(item.font).elidedText(item.text, Qt::ElideRight, text.width()));
    painter.restore();
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    switch (element) {
    case PE_PanelLineEdit:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0) {
            drawField(*option, *painter, false);
            return;
        }
        if (isTextOfField(widget)) {
            return;
        }
        break;
    case PE_PanelButtonCommand:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            drawPushButton(*button, *painter, ThemedDialog::isDestructive(widget));
        } else {
            QStyleOptionButton plain;
            plain.QStyleOption::operator=(*option);
            drawPushButton(plain, *painter, false);
        }
        return;
    case PE_FrameDefaultButton:
        return;
    case PE_PanelMenu:
        if (isPickerPopup(widget)) {
            painter->fillRect(option->rect, ThemedMenu::panelFill());
            return;
        }
        break;
    case PE_Frame:
        if (isPickerPopup(widget)) {
            painter->save();
            painter->setPen(QPen(Theme::border(), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        break;
    case PE_FrameFocusRect:
        // Push buttons show keyboard focus as a ring around their capsule.
        if (qobject_cast<const QPushButton*>(widget) != nullptr) {
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    if (element == CE_PushButtonBevel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            if (!(button->features & QStyleOptionButton::Flat) || (button->state & (State_Sunken | State_On))) {
                drawPushButton(*button, *painter, ThemedDialog::isDestructive(widget));
            }
            if (button->features & QStyleOptionButton::HasMenu) {
                const int size = pixelMetric(PM_MenuButtonIndicator, button, widget);
                QStyleOptionButton arrow = *button;
                arrow.rect = QRect(button->rect.right() - size - 6, button->rect.top(), size, button->rect.height());
                drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            }
            return;
        }
    }
    if (element == CE_MenuItem && qobject_cast<const QComboBox*>(widget) != nullptr) {
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            drawPickerItem(*item, *painter);
            return;
        }
    }
    if (element == CE_PushButtonLabel) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton label = *button;
            // A colour the button was given on purpose (a destructive or quiet action) stays.
            const bool ownColour = widget != nullptr && widget->testAttribute(Qt::WA_SetPalette);
            if (isDefaultButton(*button) && ThemedDialog::isDestructive(widget)) {
                label.palette.setColor(QPalette::ButtonText, Qt::white);
            } else if (!ownColour && (button->state & State_Enabled)) {
                const QColor text = isDefaultButton(*button) ? QColor(Qt::white)
                                                             : buttonLook(GhostButtonStyle{}, false).text;
                label.palette.setColor(QPalette::ButtonText, text);
            }
            QProxyStyle::drawControl(element, &label, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            drawScrollBar(*bar, *painter);
            return;
        }
    }
    if (control == CC_SpinBox) {
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
            if (spin->frame) {
                drawField(*spin, *painter, false);
            }
            const struct {
                SubControl part;
                PrimitiveElement arrow;
                QAbstractSpinBox::StepEnabledFlag step;
            } arrows[] = {{SC_SpinBoxUp, PE_IndicatorSpinUp, QAbstractSpinBox::StepUpEnabled},
                          {SC_SpinBoxDown, PE_IndicatorSpinDown, QAbstractSpinBox::StepDownEnabled}};
            for (const auto& a : arrows) {
                QStyleOptionSpinBox arrow = *spin;
                arrow.rect = subControlRect(CC_SpinBox, spin, a.part, widget);
                if (!(spin->stepEnabled & a.step)) {
                    arrow.state &= ~State_Enabled;
                }
                drawPrimitive(a.arrow, &arrow, painter, widget);
            }
            return;
        }
    }
    if (control == CC_ComboBox) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            QStyleOption field = *combo;
            if (!keyboardFocus(*combo)) {
                field.state &= ~State_HasFocus;
            }
            drawField(field, *painter, combo->state & State_MouseOver);
            const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
            const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
            const QPixmap chevron = Icons::pixmap(QStringLiteral("chevron.down"), Theme::muted(),
                                                  QSize(kChevronSize, kChevronSize), ratio);
            const QRectF place(arrow.center().x() + 1.0 - kChevronSize / 2.0, arrow.center().y() + 1.0 - kChevronSize / 2.0,
                               kChevronSize, kChevronSize);
            painter->save();
            if (!(combo->state & State_Enabled)) {
                painter->setOpacity(disabledOpacity);
            }
            painter->drawPixmap(place, chevron, QRectF(chevron.rect()));
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                 const QWidget* widget) const {
    const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (bar == nullptr) {
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    // No arrow buttons: the whole bar is the groove, and the handle's length shows the visible share.
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const QRect rect = bar->rect;
    const int length = horizontal ? rect.width() : rect.height();
    const int range = bar->maximum - bar->minimum;
    int handleLength = length;
    if (range > 0) {
        const qint64 share = qint64(length) * bar->pageStep / (qint64(range) + bar->pageStep);
        handleLength = std::clamp(int(share), std::min(length, kScrollHandleMin), length);
    }
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                              length - handleLength, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(rect.left() + from, rect.top(), size, rect.height())
                          : QRect(rect.left(), rect.top() + from, rect.width(), size);
    };
    switch (sub) {
    case SC_ScrollBarGroove:
        return rect;
    case SC_ScrollBarSlider:
        return along(start, handleLength);
    case SC_ScrollBarSubPage:
        return along(0, start);
    case SC_ScrollBarAddPage:
        return along(start + handleLength, length - start - handleLength);
    default:
        return {};
    }
}

QSize ThemeStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                   const QWidget* widget) const {
    if (type == CT_PushButton) {
        const QMargins padding = buttonLook(GhostButtonStyle{}, false).padding;
        return {contents.width() + padding.left() + padding.right(), contents.height() + 2 * kButtonPadV};
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return kScrollHandleMin;
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace zelvo
