#pragma once

#include <QColor>

namespace zelvo {

// The dark palette of the recording control bar and the widgets placed in it. Opaque sRGB colours made
// once on first use; readable from any thread.
namespace Island {

const QColor& bg();         // the bar's background, drawn at opacity 0.97
const QColor& hover();      // a bar button under the pointer
const QColor& active();     // a bar button that is on
const QColor& activeText(); // symbol of an active button; its corner letter at opacity 0.7
const QColor& text();       // default foreground of the bar
const QColor& muted();      // corner letter of an inactive button
const QColor& sep();        // the thin dividers between button groups

} // namespace Island

} // namespace zelvo
