#pragma once

#include "presenter/PresenterCamera.h"

namespace zelvo {

// The camera bubble as the presenter window sees it: its place on screen, its live picture to borrow
// and its cover. Lives on the GUI thread.
class BubblePresenterCamera : public PresenterCamera {
public:
    static BubblePresenterCamera& shared();

    std::optional<Bubble> captureInfo() const override;
    std::optional<Bubble> captureInfoIgnoringCover() const override;
    Picture lendPreview() override;
    void takeBackPreview() override;
    void setCoveredByPresenter(bool covered) override;
};

} // namespace zelvo
