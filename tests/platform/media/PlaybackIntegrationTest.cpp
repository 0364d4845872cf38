#include "platform/media/MediaEdit.h"

#include "MediaFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

using namespace zelvo;
using namespace zelvo::test;

namespace {

struct BrowserView {
    std::optional<double> duration;
    std::optional<double> seekedTo;
    std::string error;
};

// Opens the file in a <video> of headless Chromium, seeks to `seekTo` and reports what the page saw.
BrowserView playInChromium(const std::filesystem::path& folder, const std::string& name, double seekTo) {
    std::ofstream(folder / "pagina.html") << R"(<html><body><video id=v muted></video><script>
const v = document.getElementById('v');
v.onerror = () => console.log('ZELVO-ERROR ' + (v.error && v.error.code));
v.onloadedmetadata = () => { console.log('ZELVO-META ' + v.duration); v.currentTime = )"
                                          << seekTo << R"(; };
v.onseeked = () => console.log('ZELVO-SEEKED ' + v.currentTime + ' ' + v.videoWidth);
v.src = ')" << name << R"(';
</script></body></html>)";
    // The first line is the shell's pid, which exec hands to timeout, which forwards our TERM.
    const std::string command =
        "sh -c 'echo $$; exec timeout 90 chromium --headless --no-sandbox --disable-gpu "
        "--disable-background-networking --allow-file-access-from-files --enable-logging=stderr --v=0 "
        "file://" + (folder / "pagina.html").string() + "' 2>&1";
    BrowserView view;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        view.error = "popen";
        return view;
    }
    char line[8192];
    pid_t pid = 0;
    if (fgets(line, sizeof line, pipe) != nullptr) {
        pid = static_cast<pid_t>(std::atol(line));
    }
    while (fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        auto after = [&](const std::string& tag) { return std::stod(text.substr(text.find(tag) + tag.size())); };
        if (text.find("\"ZELVO-META ") != std::string::npos) {
            view.duration = after("ZELVO-META ");
        } else if (text.find("\"ZELVO-SEEKED ") != std::string::npos) {
            view.seekedTo = after("ZELVO-SEEKED ");
            break;
        } else if (text.find("\"ZELVO-ERROR") != std::string::npos) {
            view.error = text;
            break;
        }
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
    }
    pclose(pipe);
    return view;
}

} // namespace

TEST(Playback, ChromiumPlaysAndSeeksFinishedAndTrimmedFilesWithTheirDuration) {
    TempDir dir;
    TestMovie movie;
    movie.seconds = 4.5;
    movie.audioTracks = 2;
    writeTestMovie(dir.path() / "clase.mp4", movie);
    MediaEdit::trim(dir.path() / "clase.mp4", dir.path() / "recorte.mp4", 1.0, 3.5);
    MediaEdit::mixAudio(dir.path() / "clase.mp4", dir.path() / "mezcla.mp4");

    for (const auto& [name, duration] :
         std::vector<std::pair<std::string, double>>{{"clase.mp4", 4.5}, {"recorte.mp4", 2.5}, {"mezcla.mp4", 4.5}}) {
        const BrowserView view = playInChromium(dir.path(), name, 2.0);
        EXPECT_EQ(view.error, "") << name;
        ASSERT_TRUE(view.duration) << name;
        EXPECT_NEAR(*view.duration, duration, 0.05) << name;
        ASSERT_TRUE(view.seekedTo) << name;
        EXPECT_NEAR(*view.seekedTo, 2.0, 0.01) << name;
    }
}
