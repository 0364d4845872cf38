#pragma once

#include "platform/input/HotKeys.h"

#include <map>
#include <mutex>
#include <set>

namespace zelvo {

// Hot keys that a test presses. press() may be called from any thread; the rest on the GUI thread.
class SyntheticHotKeys : public HotKeys {
public:
    SyntheticHotKeys() = default;

    // Presses Control + key as a user would: the action of the id holding it runs later on the GUI thread.
    void press(char key);
    // Another program holds Control + key: registering it gives statusNotAvailable.
    void setTakenElsewhere(char key, bool taken);
    // The keys now taken, lower case.
    std::set<char> grabbedKeys() const;

protected:
    int grab(uint32_t id, char key) override;
    void release(uint32_t id) override;

private:
    mutable std::mutex mutex_; // guards both maps: press() may come from any thread
    std::map<char, uint32_t> grabbed_;
    std::set<char> elsewhere_;
};

} // namespace zelvo
