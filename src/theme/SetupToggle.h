#pragma once

#include "platform/core/Published.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;

namespace zelvo {

// A two-way binding to a Bool that the caller owns.
struct BoolBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// The small on/off switch of the set-up panel: a capsule track with a round knob that slides over
// 0.15 s. GUI thread.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void slide();

    double knob_ = 0.0; // 0 off … 1 on
    QVariantAnimation* slide_;
};

// A labelled switch: the title, a flexible space at least 8 points wide, then the switch. The whole row
// carries a tooltip: the help text, or the title when there is none. The switch shows the binding's value
// and writes every click through it. GUI thread.
class SetupToggle : public QWidget {
    Q_OBJECT
public:
    // Bound to a published value: follows every assignment of it, from anywhere.
    SetupToggle(const QString& title, Published<bool>& isOn, const std::optional<QString>& help = std::nullopt,
                QWidget* parent = nullptr);
    // Bound to any value; call refresh() when the value changes by another way than this switch.
    SetupToggle(const QString& title, BoolBinding isOn, const std::optional<QString>& help = std::nullopt,
                QWidget* parent = nullptr);

    QString title() const;
    bool isOn() const;
    // Acts as a click on the switch would when the value differs: writes through the binding.
    void setOn(bool on);
    // Shows the binding's current value.
    void refresh();

    SwitchButton* switchButton() const { return switch_; }
    QLabel* titleLabel() const { return titleLabel_; }

private:
    BoolBinding binding_;
    QLabel* titleLabel_;
    SwitchButton* switch_;
};

} // namespace zelvo
