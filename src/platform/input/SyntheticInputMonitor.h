#pragma once

#include "platform/input/InputMonitor.h"

#include <mutex>

namespace zelvo {

// Events, pointer position and modifier keys that a test sets. post() may be called from any thread and
// delivers like a real backend; the setters and getters may be called from any thread too.
class SyntheticInputMonitor : public InputMonitor {
public:
    SyntheticInputMonitor() = default;

    void post(const InputEvent& event) { deliver(event); }
    void setMouseLocation(Point location);
    void setModifierFlags(ModifierFlags flags);
    // An unavailable monitor refuses every addMonitor, like a desktop whose events cannot be read.
    void setAvailable(bool available);
    bool listening() const;

    Point mouseLocation() const override;
    ModifierFlags modifierFlags() const override;

protected:
    bool isAvailable() const override;
    void setListening(bool listening) override;

private:
    mutable std::mutex mutex_;
    Point location_;
    ModifierFlags modifiers_ = 0;
    bool available_ = true;
    bool listening_ = false;
};

} // namespace zelvo
