#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// Extended attributes of files, read without following a final symbolic link. Names carry their
// namespace ("user.…"). Plain system calls; any thread.
class XAttr {
public:
    XAttr() = delete;

    // The byte size of the file's list of attribute names; 0 for none, negative when it cannot be read.
    static long listSize(const std::filesystem::path& path);
    // The attribute names in listed order, as raw bytes; empty when there are none or the list cannot
    // be read.
    static std::vector<std::string> names(const std::filesystem::path& path);
    // The whole value of one attribute; nothing when it is missing, empty or unreadable.
    static std::optional<QByteArray> value(const std::filesystem::path& path, const std::string& name);
};

} // namespace zelvo
