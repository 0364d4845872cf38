#include "app/LaunchEnvironment.h"

#include <cstddef>
#include <cstdlib>
#include <unistd.h>

namespace zelvo::LaunchEnvironment {

namespace {

char** settledTable = nullptr;
std::size_t settledCount = 0;

std::size_t count(char** table) {
    std::size_t entries = 0;
    while (table != nullptr && table[entries] != nullptr) {
        ++entries;
    }
    return entries;
}

} // namespace

void settle() {
    // Every window's class names the desktop entry (its StartupWMClass), whatever the program was started as.
    setenv("RESOURCE_NAME", "zelvo-studio", 0);
    // The web engine sets this as it starts, on the GUI thread while pool threads connect to the sound
    // server; already there, it is replaced in place and the table stays where it is.
    setenv("force_s3tc_enable", "true", 0);
    settledTable = environ;
    settledCount = count(environ);
}

// The table may grow where it is, by luck; the number of entries shows any addition.
bool settled() { return environ == settledTable && count(environ) <= settledCount; }

} // namespace zelvo::LaunchEnvironment
