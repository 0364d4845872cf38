#include "PipeWireCameraFixture.h"

#include <QProcess>

#include <cstdlib>
#include <filesystem>

namespace zelvo::test {

bool pipewireRuns() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0");
}

bool publishTestCamera(QProcess& publisher, const QString& node, const QString& description) {
    // gst-launch reads the structure text itself: the blanks of the description are escaped.
    QString escaped = description;
    escaped.replace(QLatin1Char(' '), QStringLiteral("\\ "));
    publisher.start("gst-launch-1.0",
                    {"-q", "videotestsrc", "is-live=true", "!",
                     "video/x-raw,format=NV12,width=1280,height=720,framerate=30/1", "!", "identity",
                     "drop-allocation=true", "!", "pipewiresink", "mode=provide",
                     QStringLiteral("stream-properties=p,media.class=Video/Source,node.name=%1,"
                                    "node.description=(string)\"%2\"")
                         .arg(node, escaped)});
    return publisher.waitForStarted(10'000);
}

} // namespace zelvo::test
