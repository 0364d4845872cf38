#pragma once

class QPainter;
class QRectF;

namespace zelvo {

// Draws over a camera's picture area that its device stopped delivering: the last picture darkened,
// a crossed-out camera and "Sin señal". The painter is clipped to the area's shape by the caller. GUI
// thread.
void paintNoSignal(QPainter& painter, const QRectF& area);

} // namespace zelvo
