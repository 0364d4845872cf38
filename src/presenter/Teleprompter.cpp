#include "presenter/Teleprompter.h"

#include "settings/Prefs.h"

namespace zelvo {

Teleprompter& Teleprompter::shared() {
    static auto* instance = new Teleprompter();
    return *instance;
}

bool Teleprompter::hasScript() const {
    return !Prefs::shared().scriptText.get().trimmed().isEmpty();
}

void Teleprompter::show(std::optional<Screen> screen) {
    (void)screen;
    if (!hasScript()) {
        return;
    }
    visible = true;
}

void Teleprompter::togglePlay() {
    playing = !playing.get();
}

void Teleprompter::hide() {
    playing = false;
    visible = false;
}

} // namespace zelvo
