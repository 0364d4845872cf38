#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvo {

// One moment of a finished video: a marker ("Marcador 3") or an opened material item (its title and
// location). A plain value, used on any thread.
struct Chapter {
    // Seconds into the final video, pauses excluded.
    double time = 0;
    QString title;
    // The opened item's location; none for a marker.
    std::optional<QString> location;

    // The largest time kept: far beyond any recording, and every whole second of it fits a 64-bit
    // integer exactly. Times read from files are clamped into [0, maxTime]; not-a-number reads as 0.
    static constexpr double maxTime = 9007199254740992.0; // 2^53
    static double clampedTime(double seconds);

    // The chapter as one compact JSON object ("location" only when present), and back.
    QByteArray toJson() const;
    static std::optional<Chapter> fromJson(const QByteArray& json);

    bool operator==(const Chapter&) const = default;
};

} // namespace zelvo
