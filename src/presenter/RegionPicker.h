#pragma once

#include "platform/geometry/Geometry.h"
#include "platform/geometry/Screens.h"

#include <QString>

#include <functional>
#include <optional>

namespace zelvo {

// Lets the user drag out a part of a screen. GUI thread.
//
// This form has no picker window yet: every pick ends as if the user had cancelled it.
class RegionPicker {
public:
    static RegionPicker& shared();

    static inline const QString defaultPrompt =
        QStringLiteral("Arrastra para elegir la parte de la pantalla que se grabará · Esc para cancelar");

    // completion runs exactly once, with the rectangle normalised to the screen (0…1, origin bottom
    // left) or none when cancelled.
    void pick(const Screen& screen, std::optional<Rect> current, const QString& prompt,
              std::function<void(std::optional<Rect>)> completion);

private:
    RegionPicker() = default;
};

} // namespace zelvo
