#pragma once

#include <QCoroTask>

#include <filesystem>

namespace zelvo {

// Starts and stops the whiteboard server. GUI thread.
//
// This form starts no server yet: ensureServer reports it down, and open and stop do nothing.
class DoduzezLauncher {
public:
    static DoduzezLauncher& shared();

    // The resources hold the server script "doduzez/server.mjs". Read afresh on every call.
    bool isAvailable() const;
    // Whether the server is up once this returns.
    QCoro::Task<bool> ensureServer();
    void open();
    void stop();

    static std::filesystem::path serverScript();

private:
    DoduzezLauncher() = default;
};

} // namespace zelvo
