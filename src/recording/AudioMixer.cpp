#include "recording/AudioMixer.h"

#include "platform/core/Error.h"
#include "platform/core/SystemLog.h"
#include "platform/core/TaskPool.h"
#include "platform/core/WholeFile.h"
#include "platform/media/MediaEdit.h"
#include "platform/media/MediaInfo.h"

#include <string>

namespace zelvo {

namespace {

constexpr const char* kDomain = "zelvo.mixer";

std::filesystem::path temporaryFile(const std::filesystem::path& url) {
    return WholeFile::workName(url.parent_path(), WholeFile::Work::mix);
}

} // namespace

QFuture<void> AudioMixer::mixIfNeeded(std::filesystem::path url) {
    return runOnPool([url = std::move(url)] {
        try {
            mix(url);
        } catch (const Error& error) {
            systemLog("Zelvo Studio: no se pudo mezclar el audio: " + error.logText());
        } catch (const std::exception& error) {
            systemLog(std::string("Zelvo Studio: no se pudo mezclar el audio: ") + error.what());
        }
    });
}

void AudioMixer::mix(const std::filesystem::path& url) {
    const auto counts = MediaInfo::trackCounts(url);
    if (!counts) {
        throw Error(kDomain, 1, "No se pudieron leer las pistas de la grabación.");
    }
    if (counts->audio < 2 || counts->video < 1) {
        return;
    }
    const std::filesystem::path temporary = temporaryFile(url);
    std::error_code ignored;
    try {
        MediaEdit::mixAudio(url, temporary);
    } catch (...) {
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    // rename() replaces the recording in one step: the old file or the mixed one, never half of each.
    std::error_code ec;
    std::filesystem::rename(temporary, url, ec);
    if (ec) {
        std::filesystem::remove(temporary, ignored);
        throw Error(kDomain, 2, "No se pudo reemplazar la grabación: " + ec.message());
    }
}

} // namespace zelvo
