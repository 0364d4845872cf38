#pragma once

#include "platform/defaults/UserDefaults.h"

#include "TestSupport.h"

namespace zelvo::test {

// The settings of this test program live in a folder of its own; call before the settings are first used.
inline void useTestDefaults() {
    static TempDir folder;
    static const bool done = [] {
        UserDefaults::setStandardFile(folder.path() / "defaults.json");
        return true;
    }();
    (void)done;
}

} // namespace zelvo::test
