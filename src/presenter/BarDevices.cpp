#include "presenter/BarDevices.h"

namespace zelvo {

BarDevices& BarDevices::shared() {
    static auto* instance = new BarDevices();
    return *instance;
}

} // namespace zelvo
