#pragma once

#include "platform/core/Error.h"

#include <string>

namespace zelvo {

// The errors of screen and sound capture, all in one domain. The code of a refused screen access
// (userDeclined) is the one the recording coordinator tests to offer the permission alert.
namespace CaptureError {

inline constexpr const char* domain = "zelvo.capture";

enum Code : int {
    userDeclined = -3801,   // no X11 display, or one without the extensions capture needs
    failedToStart = -3802,  // the capture could not start (X or sound server refused)
    displayLost = -3803,    // the X connection broke, or the captured display was disconnected
    windowGone = -3804,     // the captured window was destroyed
    soundFailed = -3805,    // the sound server refused or dropped the recording stream
    alreadyStarted = -3806, // start on a running stream
    notStarted = -3807,     // stop on a stream that does not run
    invalidOutput = -3808,  // an output added twice, or after start
    invalidConfiguration = -3809,
};

inline Error make(Code code, std::string description) {
    return Error(domain, code, std::move(description));
}

inline Error noX11Display() {
    return make(userDeclined,
                "No se puede grabar la pantalla: la sesión no tiene una pantalla X11 (las sesiones "
                "Wayland sin X11 no permiten grabar).");
}
inline Error missingExtension(const std::string& name) {
    return make(userDeclined,
                "No se puede grabar la pantalla: al servidor X11 le falta la extensión " + name + ".");
}
inline Error connectionLost() {
    return make(displayLost, "Se perdió la conexión con la pantalla.");
}
inline Error displayDisconnected() {
    return make(displayLost, "La pantalla que se grababa ya no está conectada.");
}
inline Error windowDestroyed() {
    return make(windowGone, "La ventana que se grababa ya no existe.");
}
inline Error startFailed(const std::string& detail) {
    return make(failedToStart, "No se pudo iniciar la captura: " + detail);
}
inline Error sound(const std::string& detail) {
    return make(soundFailed, "No se pudo capturar el sonido: " + detail);
}

} // namespace CaptureError

} // namespace zelvo
