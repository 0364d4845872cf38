#pragma once

#include "theme/ButtonStyles.h"

#include <QPushButton>

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace zelvo {

// A push button drawn in one of the theme's styles: a capsule as large as the padded label (icon, if
// any, then text), which is also its hit area. The primary style shrinks to 97 % and tightens its glow
// over 0.12 s while pressed. Disabled buttons draw at half opacity; focus reached from the keyboard
// shows as a mint ring. Lives on the GUI thread.
class StyledButton : public QPushButton {
    Q_OBJECT
public:
    StyledButton(const QString& text, ButtonStyle style, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return style_; }
    void setButtonStyle(const ButtonStyle& style);

    // How far the press animation has gone: 0 at rest, 1 fully pressed (primary style only).
    double pressProgress() const { return progress_; }
    // The glow's current blur radius, or 0 for styles without a glow.
    double glowRadius() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool isPrimary() const;
    void applyStyle();
    void followPressedState();
    void setProgress(double progress);

    ButtonStyle style_;
    double progress_ = 0.0;
    bool animatingDown_ = false;
    bool keyboardFocus_ = false;
    QVariantAnimation* pressAnimation_ = nullptr;
    QGraphicsDropShadowEffect* glow_ = nullptr;
};

} // namespace zelvo
