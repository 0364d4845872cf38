#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace zelvo {

// A labelled row of the set-up panel: a title column exactly 106 points wide (an optional icon, then
// the title, which wraps inside the column), 8 points of space, then the control stretched over the
// rest of the width. The row keeps no state; the control carries its own binding. GUI thread.
class SetupRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int titleWidth = 106;
    static constexpr int spacing = 8;

    // The row takes ownership of control.
    SetupRow(const QString& title, const std::optional<QString>& symbol, QWidget* control,
             QWidget* parent = nullptr);

    QString title() const;
    const std::optional<QString>& symbol() const { return symbol_; }
    QWidget* control() const { return control_; }
    QLabel* titleLabel() const { return titleLabel_; }

private:
    std::optional<QString> symbol_;
    QLabel* titleLabel_;
    QWidget* control_;
};

} // namespace zelvo
