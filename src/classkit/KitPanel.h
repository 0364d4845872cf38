#pragma once

#include "platform/core/Published.h"

namespace zelvo {

// The class material panel beside a running recording. GUI thread.
//
// This form has no panel window yet: it keeps whether the panel is shown.
class KitPanel : public ObservableObject {
    Q_OBJECT
public:
    static KitPanel& shared();

    Published<bool> visible{false, this};

    void show();
    void hide();
    void toggle();

private:
    KitPanel() = default;
};

} // namespace zelvo
