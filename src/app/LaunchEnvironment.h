#pragma once

namespace zelvo {

// The process environment, written only before any thread starts. The C library grows its table of
// variables by moving it and freeing the old one, so a variable added while another thread reads one
// (the sound library reads several as it connects) can crash that thread. Main thread.
namespace LaunchEnvironment {

// Called first in main, before any thread starts: sets every variable the program and its libraries
// would otherwise add later.
void settle();

// False once a variable was added after settle() (the table moved): some library now writes one with
// threads running, and settle() should set it first.
bool settled();

} // namespace LaunchEnvironment

} // namespace zelvo
