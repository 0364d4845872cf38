#include "whiteboard/DoduzezLauncher.h"

#include "settings/AppName.h"

#include <system_error>

namespace zelvo {

DoduzezLauncher& DoduzezLauncher::shared() {
    static auto* instance = new DoduzezLauncher();
    return *instance;
}

std::filesystem::path DoduzezLauncher::serverScript() {
    return AppName::resourcesFolder() / "doduzez" / "server.mjs";
}

bool DoduzezLauncher::isAvailable() const {
    std::error_code error;
    return std::filesystem::exists(serverScript(), error);
}

QCoro::Task<bool> DoduzezLauncher::ensureServer() {
    co_return false;
}

void DoduzezLauncher::open() {}

void DoduzezLauncher::stop() {}

} // namespace zelvo
