#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace zelvo {

// The square icon button of the recording control bar and its widgets: a 36-point square with the symbol
// in the middle, a rounded highlight while on or hovered, and in the bottom-right corner the letter of the
// Control-key shortcut that its tooltip names. Lives on the GUI thread.
class BarButton : public QAbstractButton {
    Q_OBJECT
public:
    BarButton(const QString& symbol, const QString& help, bool on, std::function<void()> action,
              QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    const QString& help() const { return help_; }
    void setHelp(const QString& help);
    bool isOn() const { return on_; }
    void setOn(bool on);
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    bool isHovered() const { return hover_; }

    // The one character after the first "Ctrl+" of a help text; none without "Ctrl+" or when it ends the text.
    static std::optional<QString> shortcutLetter(const QString& help);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    QString help_;
    bool on_;
    bool hover_ = false;
    std::function<void()> action_;
};

} // namespace zelvo
