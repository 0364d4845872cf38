#pragma once

class QWidget;

namespace zelvo {

// Greys out a control that does not apply right now: dimmed, it is disabled and drawn at opacity 0.4;
// undimmed, enabled at full opacity. The control keeps its place. GUI thread.
void dimmed(QWidget* view, bool dim);

// Whether the view is dimmed by dimmed().
bool isDimmed(const QWidget* view);

} // namespace zelvo
