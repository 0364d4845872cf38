#pragma once

#include <QString>

class QProcess;

namespace zelvo::test {

// Whether a PipeWire daemon serves this test (tests/harness/env --pipewire starts one).
bool pipewireRuns();

// Starts a live NV12 test camera on PipeWire: node "camara_prueba", described as "Cámara de prueba",
// unless other names are given. False when the publisher did not start.
bool publishTestCamera(QProcess& publisher, const QString& node = QStringLiteral("camara_prueba"),
                       const QString& description = QStringLiteral("Cámara de prueba"));

} // namespace zelvo::test
