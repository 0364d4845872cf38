#pragma once

#include <string_view>

namespace zelvo {

// One line to the system log (syslog, user facility) and to standard error.
void systemLog(std::string_view line);

} // namespace zelvo
