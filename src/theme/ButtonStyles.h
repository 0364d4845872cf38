#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>

#include <variant>

namespace zelvo {

// The three looks a StyledButton can take. Plain values, usable on any thread.

// The gradient pill of a window's main action, with a brand glow beneath it.
struct PrimaryButtonStyle {
    bool big = false; // larger text and padding
    friend bool operator==(const PrimaryButtonStyle&, const PrimaryButtonStyle&) = default;
};

// A quiet translucent pill for secondary actions.
struct GhostButtonStyle {
    bool danger = false; // label in the recording red
    friend bool operator==(const GhostButtonStyle&, const GhostButtonStyle&) = default;
};

// A small selectable pill, on or off.
struct ChipStyle {
    bool on;
    friend bool operator==(const ChipStyle&, const ChipStyle&) = default;
};

using ButtonStyle = std::variant<PrimaryButtonStyle, GhostButtonStyle, ChipStyle>;

// What a style gives the label and its capsule.
struct ButtonLook {
    QFont font;
    QColor text;
    QMargins padding;      // around the label; the capsule is the padded label
    bool gradientFill = false;
    QColor fill;           // when not gradientFill
    QColor outline;        // stroke of width 1; invalid for none
    double opacity = 1.0;
    double scale = 1.0;    // about the centre
    bool tabularDigits = false;
};

// The look of a style for a pressed or released button. The primary style's glow and scale are
// animated by the button itself, so its look here is the resting one.
ButtonLook buttonLook(const ButtonStyle& style, bool pressed);

} // namespace zelvo
