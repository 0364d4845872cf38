#include "PipeWireCameraFixture.h"

#include <QProcess>

#include <cstdlib>
#include <filesystem>

namespace zelvo::test {

bool pipewireRuns() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0");
}

bool publishTestCamera(QProcess& publisher) {
    publisher.start("gst-launch-1.0",
                    {"-q", "videotestsrc", "is-live=true", "!",
                     "video/x-raw,format=NV12,width=1280,height=720,framerate=30/1", "!", "identity",
                     "drop-allocation=true", "!", "pipewiresink", "mode=provide",
                     "stream-properties=p,media.class=Video/Source,node.name=camara_prueba,"
                     // gst-launch reads the structure text itself: the blanks of the description are escaped.
                     "node.description=(string)\"Cámara\\ de\\ prueba\""});
    return publisher.waitForStarted(10'000);
}

} // namespace zelvo::test
