#pragma once

class QProcess;

namespace zelvo::test {

// Whether a PipeWire daemon serves this test (tests/harness/env --pipewire starts one).
bool pipewireRuns();

// Starts a live NV12 test camera on PipeWire: node "camara_prueba", described as "Cámara de prueba".
// False when the publisher did not start.
bool publishTestCamera(QProcess& publisher);

} // namespace zelvo::test
