#pragma once

namespace zelvo::LeakCheck {

// Under AddressSanitizer, keeps the GL drivers loaded so far in memory until the process ends. Mesa
// unloads its driver when the display closes, and the leak check at exit, no longer seeing the globals
// of that driver, takes the blocks they hold for leaks. Does nothing in other builds. Call it on the GUI
// thread before the application object goes.
void keepGraphicsDriversLoaded();

} // namespace zelvo::LeakCheck
