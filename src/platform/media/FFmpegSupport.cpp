#include "platform/media/FFmpegSupport.h"

#include "platform/core/RegularFile.h"

#include <mutex>

namespace zelvo::ff {

void quietLogs() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

InputPtr openInput(const std::string& path) {
    quietLogs();
    // FFmpeg opens by name and would wait for good on a pipe or read a device without end: it is given
    // the name of a descriptor already checked to be a regular file.
    const RegularFile file = RegularFile::open(path);
    if (!file.isOpen()) {
        throw error(1, "No se pudo abrir el archivo de video.", AVERROR(file.error()));
    }
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, file.descriptorPath().c_str(), nullptr, nullptr);
    if (rc < 0) {
        throw error(1, "No se pudo abrir el archivo de video.", rc);
    }
    InputPtr input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) {
        throw error(2, "No se pudo leer el archivo de video.", rc);
    }
    return input;
}

} // namespace zelvo::ff
