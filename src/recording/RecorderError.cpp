#include "recording/RecorderError.h"

namespace zelvo::RecorderError {

Error writer(const std::string& detail) { return Error(domain, writerFailed, "No se pudo escribir el video. " + detail); }

Error noSource(const std::string& text) { return Error(domain, noSourceFound, text); }

Error noFrames() { return Error(domain, noFramesCaptured, "La grabación terminó antes de capturar imagen."); }

} // namespace zelvo::RecorderError
