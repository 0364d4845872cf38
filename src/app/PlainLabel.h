#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace zelvo {

// A label that shows its text as plain text, in the given font and colour. GUI thread.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace zelvo
