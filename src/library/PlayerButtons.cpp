#include "library/PlayerButtons.h"

#include "theme/Icons.h"
#include "theme/StyledButton.h"
#include "theme/Theme.h"

namespace zelvo::PlayerButtons {

QColor ghostTint() {
    QColor tint = Qt::white;
    tint.setAlphaF(0.9);
    return tint;
}

StyledButton* ghost(const QString& title, const QString& symbol, QWidget* parent, bool danger) {
    auto* button = new StyledButton(title, GhostButtonStyle{danger}, parent);
    button->setIconSize(QSize(iconSize, iconSize));
    button->setIcon(Icons::icon(symbol, danger ? Theme::rec() : ghostTint(), QSize(iconSize, iconSize)));
    return button;
}

StyledButton* fullWidth(StyledButton* button) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace zelvo::PlayerButtons
