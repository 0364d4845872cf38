#pragma once

#include "platform/geometry/Screens.h"
#include "settings/SettingEnums.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace zelvo {

class Prefs;
class SegmentedPicker;

// The video quality row: "Normal", "Nítida" and "Máxima", and under it the output size on the display
// chosen for the recording and what the quality is good for. Follows the quality, the display choice
// and the screens as they come and go. GUI thread.
class ResolutionRow : public QWidget {
    Q_OBJECT
public:
    explicit ResolutionRow(Prefs& prefs, QWidget* parent = nullptr);

    // The display the recording would use: the one of prefs.displayID, else the main screen (which may
    // be absent).
    std::optional<Screen> screen() const;

    // "<width> × <height> px · <description>"; without a screen only " · <description>".
    static QString caption(VideoQuality quality, const std::optional<Screen>& screen);

    SegmentedPicker* picker() const { return picker_; }
    QLabel* captionLabel() const { return caption_; }

private:
    void refresh();

    Prefs& prefs_;
    SegmentedPicker* picker_;
    QLabel* caption_;
};

} // namespace zelvo
