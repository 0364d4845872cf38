#pragma once

#include <QString>

#include <filesystem>

namespace zelvo {

// File-name helpers shared by the kit and its class folders. Pure functions, any thread.
namespace FileName {

// Paths are UTF-8 bytes on Linux; these convert without loss for valid UTF-8 names.
inline std::filesystem::path toPath(const QString& text) { return std::filesystem::path(text.toStdString()); }
inline QString toText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// "Guía.pdf" → "Guía" and "pdf". A name whose only dot is its first character has no extension, so
// ".notas" keeps its whole name. "notas." has an empty extension.
struct Parts {
    QString stem;
    QString extension;
    bool hasExtension = false;
};
Parts split(const QString& name);

// The name without its extension ("Clase.mp4" → "Clase").
inline QString withoutExtension(const QString& name) { return split(name).stem; }

} // namespace FileName

} // namespace zelvo
