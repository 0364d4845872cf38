#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace zelvo {

class StyledButton;

// The ghost buttons of the player page: symbol and label in the page's white tint.
namespace PlayerButtons {

constexpr int iconSize = 14;

QColor ghostTint();
StyledButton* ghost(const QString& title, const QString& symbol, QWidget* parent, bool danger = false);
// Stretched to the width its layout gives.
StyledButton* fullWidth(StyledButton* button);

} // namespace PlayerButtons

} // namespace zelvo
