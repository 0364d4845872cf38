#include "presenter/PresenterWindow.h"

#include "settings/Prefs.h"

namespace zelvo {

PresenterWindow& PresenterWindow::shared() {
    static auto* instance = new PresenterWindow();
    return *instance;
}

void PresenterWindow::prepare(const Screen& screen) {
    (void)screen;
}

std::optional<uint32_t> PresenterWindow::windowID() {
    return std::nullopt;
}

void PresenterWindow::park() {}

void PresenterWindow::enter(std::optional<Screen> screen, std::optional<PresenterStyle> style) {
    (void)screen;
    if (full_) {
        return;
    }
    full_ = true;
    style_ = style ? *style : Prefs::shared().presenterStyle.get();
}

void PresenterWindow::exit(std::function<void()> then) {
    full_ = false;
    style_.reset();
    if (then) {
        then();
    }
}

void PresenterWindow::reset() {
    shared().full_ = false;
    shared().style_.reset();
}

} // namespace zelvo
