#pragma once

#include <QProxyStyle>

class QStyleOptionButton;
class QStyleOptionMenuItem;
class QStyleOptionSlider;

namespace zelvo {

// The toolkit style of every window, drawn in the theme over Fusion: text fields, number fields and
// pop-up pickers as rounded translucent mint fields with a faint outline, plain push buttons as quiet
// capsules (the default button of a dialog in the brand gradient), a picker's list as the theme's menus,
// and scroll bars as a thin pale capsule without arrows. Widgets that draw themselves (StyledButton,
// TrackSlider, the set-up widgets) keep their own look. Lives on the GUI thread.
class ThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr double fieldRadius = 7;
    static constexpr int scrollBarExtent = 10;

    ThemeStyle();

    // The colours the style gives its controls: fields and pickers, and the scroll bar's handle.
    static QColor fieldFill(bool hovered);
    static QColor focusOutline();
    static QColor scrollHandle(bool active);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;

private:
    void drawField(const QStyleOption& option, QPainter& painter, bool hovered) const;
    void drawScrollBar(const QStyleOptionSlider& option, QPainter& painter) const;
    void drawPushButton(const QStyleOptionButton& option, QPainter& painter, bool destructive) const;
    void drawPickerItem(const QStyleOptionMenuItem& item, QPainter& painter) const;
};

} // namespace zelvo
