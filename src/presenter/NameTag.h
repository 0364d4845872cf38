#pragma once

#include "platform/geometry/Geometry.h"

#include <QImage>
#include <QString>

#include <optional>

namespace zelvo {

class Prefs;

// The capsule label with the presenter's name and, optionally, a role line under it: one renderer
// for the camera bubble, the presenter window and the recording. image() may run on any thread.
namespace NameTag {

struct Text {
    QString name;
    QString role; // empty: no role line
    bool operator==(const Text&) const = default;
};

struct Image {
    QImage image; // ARGB32 premultiplied, sRGB, scale × size pixels
    Size size;    // in points
};

// The presenter's name and role from the settings, trimmed of white space and line breaks; nothing
// when the tag is switched off or the name is empty. GUI thread (the settings live there).
std::optional<Text> current();
std::optional<Text> current(const Prefs& prefs);

// Draws the tag with the name at `size` points and the whole capsule at most `maxWidth` points
// wide, at `scale` pixels per point. Nothing when the width left for the text is 10 points or
// less, or the bitmap cannot be made.
std::optional<Image> image(const QString& name, const QString& role, double size, double maxWidth, double scale);

} // namespace NameTag

} // namespace zelvo
