#pragma once

#include "platform/geometry/Geometry.h"

#include <QImage>

#include <functional>
#include <optional>

namespace zelvo {

// What the presenter window needs of the camera bubble. The bubble lives in a module above this one,
// so the program installs its adapter with PresenterWindow::setCameraSource. GUI thread.
class PresenterCamera {
public:
    // The bubble's picture on screen: `rect` in global points (y up), masked as an ellipse when
    // `circle`, else with rounded corners of `corner` × the shorter side.
    struct Bubble {
        Rect rect;
        bool circle = true;
        double corner = 0;
    };

    // The live camera picture as the bubble shows it (mirrored when the bubble mirrors); a null image
    // while no frame has arrived. GUI thread; called about 30 times a second while lent.
    using Picture = std::function<QImage()>;

    virtual ~PresenterCamera() = default;

    // The visible bubble (not in its camera-only form); none while hidden or covered by the presenter.
    virtual std::optional<Bubble> captureInfo() const = 0;
    // The same, also while covered by the presenter.
    virtual std::optional<Bubble> captureInfoIgnoringCover() const = 0;
    // Detaches the live picture from the bubble for the presenter window to show.
    virtual Picture lendPreview() = 0;
    // Gives a lent picture back to the bubble, which lays itself out again; nothing when none is lent.
    virtual void takeBackPreview() = 0;
    // Covered: the bubble's window turns transparent, its hover controls hide and its capture info is
    // none. Uncovered: it shows again.
    virtual void setCoveredByPresenter(bool covered) = 0;
};

} // namespace zelvo
