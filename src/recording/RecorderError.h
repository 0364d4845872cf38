#pragma once

#include "platform/core/Error.h"

#include <string>

namespace zelvo {

// The errors of one recording's capture and writing, with the Spanish texts the user reads. Any thread.
namespace RecorderError {

inline constexpr const char* domain = "zelvo.recorder";

enum Code : int { writerFailed = 1, noSourceFound = 2, noFramesCaptured = 3 };

// "No se pudo escribir el video. " followed by the detail (the blank stays when it is empty).
Error writer(const std::string& detail);
// The description is the text itself.
Error noSource(const std::string& text);
Error noFrames();

} // namespace RecorderError

} // namespace zelvo
