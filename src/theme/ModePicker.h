#pragma once

#include "settings/SettingEnums.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>

namespace zelvo {

class Prefs;

// One tile of the mode picker: the mode's symbol over its title in a rounded rectangle, 60 points
// high. GUI thread.
class ModeTile : public QAbstractButton {
    Q_OBJECT
public:
    ModeTile(RecordMode mode, QWidget* parent = nullptr);

    RecordMode mode() const { return mode_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // What the tile draws for its state.
    QColor textColor() const;
    QColor fillColor() const;
    double outlineWidth() const;
    // The title's font size after shrinking it to fit the tile on one line (11 points at most, 8.25 at least).
    double titleSize() const;
    // The title's font at a size in points; fractional sizes stay exact.
    QFont titleFont(double size) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RecordMode mode_;
    bool selected_ = false;
};

// The row of three tiles at the top of the set-up panel that chooses the recording mode: one tile per
// RecordMode, 8 points apart, sharing the width equally. A tile sets prefs.mode to its mode (also when it
// is the current one); the tile of prefs.mode is drawn selected and follows every change of it.
// GUI thread.
class ModePicker : public QWidget {
    Q_OBJECT
public:
    explicit ModePicker(Prefs& prefs, QWidget* parent = nullptr);

    ModeTile* tile(RecordMode mode) const;

private:
    void refresh();

    Prefs& prefs_;
    std::array<ModeTile*, 3> tiles_{};
};

} // namespace zelvo
