#include "platform/desktop/XAttr.h"

#include <sys/xattr.h>

namespace zelvo {

long XAttr::listSize(const std::filesystem::path& path) {
    return static_cast<long>(::llistxattr(path.c_str(), nullptr, 0));
}

std::vector<std::string> XAttr::names(const std::filesystem::path& path) {
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::string list(static_cast<size_t>(size), '\0');
    const ssize_t read = ::llistxattr(path.c_str(), list.data(), list.size());
    if (read <= 0) {
        return {};
    }
    list.resize(static_cast<size_t>(read));
    std::vector<std::string> result;
    size_t begin = 0;
    while (begin < list.size()) {
        size_t end = list.find('\0', begin);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > begin) {
            result.push_back(list.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return result;
}

std::optional<QByteArray> XAttr::value(const std::filesystem::path& path, const std::string& name) {
    const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(size), '\0');
    const ssize_t read = ::lgetxattr(path.c_str(), name.c_str(), bytes.data(), static_cast<size_t>(bytes.size()));
    if (read <= 0) {
        return std::nullopt;
    }
    // A value that shrank between the two calls is read as far as it goes; the rest stays zero-filled.
    return bytes;
}

} // namespace zelvo
