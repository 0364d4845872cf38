#include "platform/media/FragmentedFile.h"

#include "platform/core/RegularFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelvo::FragmentedFile {

namespace {

// A box's header as found in the file: where its body starts and where the box ends.
struct Box {
    std::array<char, 4> type{};
    int64_t body = 0;
    int64_t end = 0;
    bool is(std::string_view name) const { return std::string_view(type.data(), 4) == name; }
};

// Larger movie or fragment headers than this are not ours.
constexpr int64_t kMaxHeaderBytes = 64LL << 20;

uint32_t be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t be64(const unsigned char* p) { return (uint64_t{be32(p)} << 32) | be32(p + 4); }

// The box at `at` of the file; none when its header is cut off. A box may still reach past `limit`.
std::optional<Box> fileBox(int fd, int64_t at, int64_t limit) {
    std::array<unsigned char, 16> head{};
    if (at + 8 > limit || pread(fd, head.data(), 8, at) != 8) {
        return std::nullopt;
    }
    Box box;
    std::memcpy(box.type.data(), head.data() + 4, 4);
    uint64_t size = be32(head.data());
    box.body = at + 8;
    if (size == 1) {
        if (at + 16 > limit || pread(fd, head.data() + 8, 8, at + 8) != 8) {
            return std::nullopt;
        }
        size = be64(head.data() + 8);
        box.body = at + 16;
    } else if (size == 0) {
        size = static_cast<uint64_t>(limit - at);
    }
    if (size < static_cast<uint64_t>(box.body - at) || size > static_cast<uint64_t>(INT64_MAX - at)) {
        return std::nullopt;
    }
    box.end = at + static_cast<int64_t>(size);
    return box;
}

// The same over bytes in memory, offsets relative to `data`.
std::optional<Box> memoryBox(const std::vector<unsigned char>& data, size_t at, size_t limit) {
    if (at + 8 > limit) {
        return std::nullopt;
    }
    Box box;
    std::memcpy(box.type.data(), data.data() + at + 4, 4);
    uint64_t size = be32(data.data() + at);
    box.body = static_cast<int64_t>(at + 8);
    if (size == 1) {
        if (at + 16 > limit) {
            return std::nullopt;
        }
        size = be64(data.data() + at + 8);
        box.body = static_cast<int64_t>(at + 16);
    } else if (size == 0) {
        size = limit - at;
    }
    if (size < static_cast<uint64_t>(box.body) - at || size > limit - at) {
        return std::nullopt;
    }
    box.end = static_cast<int64_t>(at + size);
    return box;
}

// Calls visit for each child box of the bytes [from, to).
template <typename Visit>
void children(const std::vector<unsigned char>& data, size_t from, size_t to, Visit visit) {
    size_t at = from;
    while (const auto box = memoryBox(data, at, to)) {
        visit(*box);
        at = static_cast<size_t>(box->end);
    }
}

// Reads what a box holds after its header into memory.
std::optional<std::vector<unsigned char>> readBody(int fd, const Box& box) {
    const int64_t length = box.end - box.body;
    if (length < 0 || length > kMaxHeaderBytes) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(length));
    if (length > 0 && pread(fd, bytes.data(), bytes.size(), box.body) != length) {
        return std::nullopt;
    }
    return bytes;
}

struct TrackInfo {
    uint32_t timescale = 0;
    uint32_t defaultDuration = 0;
};

// Track id → timescale and default sample duration, from the movie header.
std::map<uint32_t, TrackInfo> movieTracks(const std::vector<unsigned char>& moov) {
    std::map<uint32_t, TrackInfo> tracks;
    children(moov, 0, moov.size(), [&](const Box& box) {
        const auto body = static_cast<size_t>(box.body);
        const auto end = static_cast<size_t>(box.end);
        if (box.is("trak")) {
            uint32_t id = 0;
            uint32_t timescale = 0;
            children(moov, body, end, [&](const Box& child) {
                const auto at = static_cast<size_t>(child.body);
                if (child.is("tkhd") && child.end - child.body >= 24) {
                    id = be32(moov.data() + at + (moov[at] == 1 ? 20 : 12));
                } else if (child.is("mdia")) {
                    children(moov, at, static_cast<size_t>(child.end), [&](const Box& media) {
                        const auto m = static_cast<size_t>(media.body);
                        if (media.is("mdhd") && media.end - media.body >= 24) {
                            timescale = be32(moov.data() + m + (moov[m] == 1 ? 20 : 12));
                        }
                    });
                }
            });
            if (id != 0) {
                tracks[id].timescale = timescale;
            }
        } else if (box.is("mvex")) {
            children(moov, body, end, [&](const Box& child) {
                const auto at = static_cast<size_t>(child.body);
                if (child.is("trex") && child.end - child.body >= 24) {
                    tracks[be32(moov.data() + at + 4)].defaultDuration = be32(moov.data() + at + 12);
                }
            });
        }
    });
    return tracks;
}

// Folds one fragment's track runs into the end time (in track units) of each track.
void fragmentEnds(const std::vector<unsigned char>& moof, const std::map<uint32_t, TrackInfo>& tracks,
                  std::map<uint32_t, uint64_t>& ends) {
    children(moof, 0, moof.size(), [&](const Box& traf) {
        if (!traf.is("traf")) {
            return;
        }
        uint32_t id = 0;
        uint32_t defaultDuration = 0;
        uint64_t start = 0;
        uint64_t total = 0;
        children(moof, static_cast<size_t>(traf.body), static_cast<size_t>(traf.end), [&](const Box& box) {
            const auto at = static_cast<size_t>(box.body);
            const auto size = static_cast<size_t>(box.end - box.body);
            const unsigned char* p = moof.data() + at;
            if (size < 8) {
                return;
            }
            const uint32_t flags = be32(p) & 0xffffff;
            if (box.is("tfhd")) {
                id = be32(p + 4);
                if (const auto found = tracks.find(id); found != tracks.end()) {
                    defaultDuration = found->second.defaultDuration;
                }
                size_t field = 8 + ((flags & 0x1) != 0 ? 8 : 0) + ((flags & 0x2) != 0 ? 4 : 0);
                if ((flags & 0x8) != 0 && field + 4 <= size) {
                    defaultDuration = be32(p + field);
                }
            } else if (box.is("tfdt")) {
                start = p[0] == 1 ? (size >= 12 ? be64(p + 4) : 0) : be32(p + 4);
            } else if (box.is("trun")) {
                const uint32_t count = be32(p + 4);
                size_t field = 8 + ((flags & 0x1) != 0 ? 4 : 0) + ((flags & 0x4) != 0 ? 4 : 0);
                const size_t stride = ((flags & 0x100) != 0 ? 4 : 0) + ((flags & 0x200) != 0 ? 4 : 0) +
                                      ((flags & 0x400) != 0 ? 4 : 0) + ((flags & 0x800) != 0 ? 4 : 0);
                for (uint32_t i = 0; i < count; ++i) {
                    if ((flags & 0x100) != 0) {
                        if (field + 4 > size) {
                            return;
                        }
                        total += be32(p + field);
                    } else {
                        total += defaultDuration;
                    }
                    field += stride;
                }
            }
        });
        if (id != 0) {
            ends[id] = std::max(ends[id], start + total);
        }
    });
}

} // namespace

std::optional<Extent> scan(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return std::nullopt;
    }
    const int64_t size = st.st_size;
    const auto ftyp = fileBox(fd, 0, size);
    if (!ftyp || !ftyp->is("ftyp") || ftyp->end > size) {
        return std::nullopt;
    }
    const auto moovBox = fileBox(fd, ftyp->end, size);
    if (!moovBox || !moovBox->is("moov") || moovBox->end > size) {
        return std::nullopt;
    }
    const auto moov = readBody(fd, *moovBox);
    if (!moov) {
        return std::nullopt;
    }
    const std::map<uint32_t, TrackInfo> tracks = movieTracks(*moov);

    Extent extent;
    extent.completeBytes = moovBox->end;
    std::map<uint32_t, uint64_t> ends;
    int64_t at = moovBox->end;
    std::optional<std::vector<unsigned char>> pending; // a fragment header waiting for its media data
    while (const auto box = fileBox(fd, at, size)) {
        if (box->end > size) {
            break; // cut off
        }
        if (box->is("moof")) {
            pending = readBody(fd, *box);
            if (!pending) {
                break;
            }
        } else if (box->is("mdat") && pending) {
            fragmentEnds(*pending, tracks, ends);
            pending.reset();
            ++extent.fragments;
            extent.completeBytes = box->end;
        } else if (!box->is("mfra") && !box->is("free") && !box->is("skip")) {
            pending.reset();
        }
        at = box->end;
    }
    for (const auto& [id, end] : ends) {
        const auto found = tracks.find(id);
        if (found != tracks.end() && found->second.timescale != 0) {
            extent.seconds = std::max(extent.seconds, static_cast<double>(end) / found->second.timescale);
        }
    }
    return extent;
}

bool setMovieDuration(int fd, double seconds) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    const auto ftyp = fileBox(fd, 0, st.st_size);
    if (!ftyp || !ftyp->is("ftyp")) {
        return false;
    }
    const auto moov = fileBox(fd, ftyp->end, st.st_size);
    if (!moov || !moov->is("moov")) {
        return false;
    }
    const auto mvhd = fileBox(fd, moov->body, moov->end);
    if (!mvhd || !mvhd->is("mvhd")) {
        return false;
    }
    std::array<unsigned char, 32> body{};
    if (pread(fd, body.data(), body.size(), mvhd->body) != static_cast<ssize_t>(body.size())) {
        return false;
    }
    const int version = body[0];
    const uint32_t timescale = be32(body.data() + (version == 1 ? 20 : 12));
    if (timescale == 0) {
        return false;
    }
    const auto ticks = static_cast<uint64_t>(std::llround(std::max(0.0, seconds) * timescale));
    std::array<unsigned char, 8> out{};
    if (version == 1) {
        for (int i = 0; i < 8; ++i) {
            out[i] = static_cast<unsigned char>(ticks >> (56 - 8 * i));
        }
        return pwrite(fd, out.data(), 8, mvhd->body + 24) == 8;
    }
    const auto ticks32 = static_cast<uint32_t>(std::min<uint64_t>(ticks, 0xffffffffu));
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(ticks32 >> (24 - 8 * i));
    }
    return pwrite(fd, out.data(), 4, mvhd->body + 16) == 4;
}

std::optional<Extent> cutToLastFragment(const std::filesystem::path& file) {
    const RegularFile opened = RegularFile::open(file, RegularFile::Access::readWrite);
    if (!opened.isOpen()) {
        return std::nullopt;
    }
    const int fd = opened.fd();
    std::optional<Extent> extent = scan(fd);
    if (extent && extent->fragments > 0) {
        // Shrinking and rewriting bytes already there need no new space on a full disk.
        if (ftruncate(fd, extent->completeBytes) != 0 || !setMovieDuration(fd, extent->seconds) || fdatasync(fd) != 0) {
            extent.reset();
        }
    } else {
        extent.reset();
    }
    return extent;
}

} // namespace zelvo::FragmentedFile
