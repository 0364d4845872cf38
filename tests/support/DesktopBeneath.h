#pragma once

#include <QColor>
#include <QImage>

#include <optional>
#include <string>

namespace zelvo::test {

// What lies under our windows on a teacher's desktop: the root's own picture (a background pixmap
// announced in _XROOTPMAP_ID, as desktop programs set it), a root of one colour with no picture (as
// `xsetroot -solid` leaves it), or a desktop-type window over the root.
enum class Beneath { rootPicture, rootColour, desktopWindow };

// The name each kind goes by in test labels and in ZELVO_TEST_DESKTOP: "fondo-con-imagen",
// "fondo-de-un-color", "ventana-de-escritorio".
const char* beneathName(Beneath beneath);
std::optional<Beneath> beneathNamed(const std::string& name);

// A root colour far from black, white and grey, so that a leak of either shows against it.
QColor plainRootColour();

// The root's background becomes the picture, announced as desktop programs announce theirs.
void setRootPicture(const QImage& picture);

// A root of one colour and no picture.
void setRootColour(QColor colour);

// Whether a compositing manager owns _NET_WM_CM_S0.
bool compositingManagerRuns();

// The screen now, as 32-bit RGB.
QImage screenNow();

// The screen as it stands once everything asked of it so far is painted. A curtain of one colour is shown
// over everything and hidden again, each time until the screen shows it so: a compositing manager, which
// paints in its own time (and takes up a new root picture only when it next paints), has then painted what
// lies under it. Then two looks a moment apart must agree.
QImage settledScreen();

// The window manager and compositing manager this run has, and the desktop beneath: "openbox+compositor/
// fondo-de-un-color", "sin-gestor/ventana-de-escritorio".
std::string combinationName(Beneath beneath);

} // namespace zelvo::test
