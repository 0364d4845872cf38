#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// What the library keeps of one video beside the file itself: one entry of ".zelvo-studio.json".
struct LibraryMeta {
    double duration = 0;
    std::vector<double> markers;
    std::optional<QStringList> titles;
    std::optional<QString> driveLink;

    bool operator==(const LibraryMeta&) const = default;
};

// Entries keyed by the video's file name, exactly as the file system spells it.
using LibraryMetaMap = std::map<std::string, LibraryMeta>;

// The JSON form of the library's sidecar. Pure functions, any thread.
namespace Sidecar {

inline constexpr const char* kFileName = ".zelvo-studio.json";

// The longest time in seconds that is taken from a file; larger values are cut to it.
inline constexpr double kMaxSeconds = 1e7;

// A time read from a file as a usable number of seconds: not finite or negative gives 0, a value
// past kMaxSeconds gives kMaxSeconds.
double clampSeconds(double seconds);

struct Contents {
    LibraryMetaMap entries;
    // Something in the bytes could not be read: the whole file, or one entry or more.
    bool damaged = false;
};

// An entry that does not decode is left out; every other entry is kept. Bytes over the limits of
// StoredJson give nothing; bytes that stop being JSON give the entries that end before the damage.
Contents decode(const QByteArray& bytes);

// Compact JSON, "/" inside text written as "\/".
QByteArray encode(const LibraryMetaMap& entries);

} // namespace Sidecar

} // namespace zelvo
