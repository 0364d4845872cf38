#include "platform/core/WholeFile.h"

#include "SmallDisk.h"
#include "TestSupport.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <vector>

namespace zelvo {

namespace fs = std::filesystem;
using test::contentsOf;
using test::namesUnder;
using test::SmallDisk;
using Step = WholeFile::Step;

namespace {

// Every outcome WholeFile reports, while the object lives.
class Outcomes {
public:
    Outcomes() {
        WholeFile::setObserver([this](const fs::path& file, const MaybeError& failure) {
            seen.push_back({file, failure});
        });
    }
    ~Outcomes() { WholeFile::setObserver({}); }
    struct Outcome {
        fs::path file;
        MaybeError failure;
    };
    std::vector<Outcome> seen;
};

void put(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_mode & 07777;
}

// What a failure at `room` bytes of free space, or at an injected step, must leave.
struct FailurePoint {
    const char* name;
    std::optional<size_t> room;
    std::optional<WholeFile::Fault> fault;
    // 0: the disk's own error (full, or the file size limit without a tmpfs).
    int error;
    bool previousKept;
};

const std::vector<FailurePoint> writeFailures{
    {"no room at all", 0, {}, 0, true},
    {"room for a part", 8192, {}, 0, true},
    {"the temporary file cannot be made", {}, WholeFile::Fault{Step::open, EACCES}, EACCES, true},
    {"a write fails", {}, WholeFile::Fault{Step::write, EIO}, EIO, true},
    {"fsync fails", {}, WholeFile::Fault{Step::sync, EIO}, EIO, true},
    {"the size cannot be checked", {}, WholeFile::Fault{Step::size, EIO}, EIO, true},
    {"close fails", {}, WholeFile::Fault{Step::close, EDQUOT}, EDQUOT, true},
    {"rename fails", {}, WholeFile::Fault{Step::rename, EXDEV}, EXDEV, true},
    // The rename is done by then: the new content stands, but it may not be on the disk, so it is a failure.
    {"the folder's fsync fails", {}, WholeFile::Fault{Step::syncFolder, EIO}, EIO, false},
};

} // namespace

TEST(WholeFile, EachFailurePointKeepsThePreviousFileAndLeavesNothingBehind) {
    const std::string previous = "{\"antes\": true}";
    const std::string next(64 * 1024, 'n');
    for (const FailurePoint& point : writeFailures) {
        SCOPED_TRACE(point.name);
        test::TempDir dir;
        SmallDisk disk(dir.path() / "disco", 1 << 20);
        const fs::path file = dir.path() / "disco" / "datos.json";
        put(file, previous);
        Outcomes outcomes;
        if (point.room) {
            ASSERT_TRUE(disk.leaveRoom(*point.room));
        }
        WholeFile::injectFault(point.fault);
        const int expected = point.error != 0 ? point.error : (disk.mounted() ? ENOSPC : EFBIG);
        try {
            WholeFile::write(file, next);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), WholeFile::errorDomain);
            EXPECT_EQ(error.code(), expected);
            EXPECT_NE(error.localizedDescription().find(file.string()), std::string::npos);
            EXPECT_NE(error.localizedDescription().find(WholeFile::causeText(expected)), std::string::npos);
        }
        WholeFile::injectFault(std::nullopt);
        EXPECT_EQ(contentsOf(file), point.previousKept ? previous : next);
        EXPECT_EQ(namesUnder(dir.path() / "disco"), std::set<std::string>{"datos.json"});
        ASSERT_EQ(outcomes.seen.size(), 1u);
        EXPECT_EQ(outcomes.seen[0].file, file);
        EXPECT_TRUE(outcomes.seen[0].failure.has_value());
    }
}

TEST(WholeFile, WritesTheWholeFileAndKeepsTheModeOfTheOneItReplaces) {
    test::TempDir dir;
    Outcomes outcomes;
    const fs::path fresh = dir.path() / "nuevo.txt";
    WholeFile::write(fresh, "hola", 0600);
    EXPECT_EQ(contentsOf(fresh), "hola");
    EXPECT_EQ(modeOf(fresh), 0600u);

    const fs::path shared = dir.path() / "compartido.txt";
    put(shared, "antes");
    ::chmod(shared.c_str(), 0664);
    WholeFile::write(shared, std::string(3 << 20, 'x'), 0600);
    EXPECT_EQ(contentsOf(shared), std::string(3 << 20, 'x'));
    EXPECT_EQ(modeOf(shared), 0664u);

    // A link to the file stays a link; the file it points to gets the bytes.
    fs::create_directory(dir.path() / "enlaces");
    fs::create_symlink(shared, dir.path() / "enlaces" / "enlace.txt");
    WholeFile::write(dir.path() / "enlaces" / "enlace.txt", "por el enlace");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "enlaces" / "enlace.txt"));
    EXPECT_EQ(contentsOf(shared), "por el enlace");

    EXPECT_EQ(namesUnder(dir.path()),
              (std::set<std::string>{"compartido.txt", "enlaces", "enlaces/enlace.txt", "nuevo.txt"}));
    ASSERT_EQ(outcomes.seen.size(), 3u);
    for (const auto& outcome : outcomes.seen) {
        EXPECT_FALSE(outcome.failure.has_value()) << outcome.file;
    }
}

TEST(WholeFile, AQuietWriteIsNotReported) {
    test::TempDir dir;
    Outcomes outcomes;
    WholeFile::injectFault(WholeFile::Fault{Step::write, ENOSPC});
    EXPECT_THROW(WholeFile::write(dir.path() / "a.txt", "x", 0644, WholeFile::Report::quiet), Error);
    WholeFile::write(dir.path() / "a.txt", "x", 0644, WholeFile::Report::quiet);
    EXPECT_TRUE(outcomes.seen.empty());
}

TEST(WholeFile, ACopyIsWholeOrNotThere) {
    const std::string original(200 * 1024, 'm');
    const std::vector<FailurePoint> copyFailures{
        {"no room at all", 0, {}, 0, false},
        {"room for a part", 64 * 1024, {}, 0, false},
        {"the original cannot be read", {}, WholeFile::Fault{Step::read, EIO}, EIO, false},
        {"fsync fails", {}, WholeFile::Fault{Step::sync, EIO}, EIO, false},
    };
    for (const FailurePoint& point : copyFailures) {
        SCOPED_TRACE(point.name);
        test::TempDir dir;
        const fs::path source = dir.path() / "Guía.pdf";
        put(source, original);
        SmallDisk disk(dir.path() / "disco", 1 << 20);
        const fs::path target = dir.path() / "disco" / "Guía.pdf";
        Outcomes outcomes;
        if (point.room) {
            ASSERT_TRUE(disk.leaveRoom(*point.room));
        }
        WholeFile::injectFault(point.fault);
        const int expected = point.error != 0 ? point.error : (disk.mounted() ? ENOSPC : EFBIG);
        try {
            WholeFile::copy(source, target);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), expected);
        }
        WholeFile::injectFault(std::nullopt);
        EXPECT_TRUE(namesUnder(dir.path() / "disco").empty());
        ASSERT_EQ(outcomes.seen.size(), 1u);
        EXPECT_EQ(outcomes.seen[0].file, target);
    }
}

TEST(WholeFile, ACopyTakesOnlyARegularFileAndReplacesNothing) {
    test::TempDir dir;
    const fs::path source = dir.path() / "notas.txt";
    put(source, "notas");
    const fs::path copy = dir.path() / "copia.txt";
    WholeFile::copy(source, copy);
    EXPECT_EQ(contentsOf(copy), "notas");

    // Something already there stays as it is.
    put(source, "otras notas");
    EXPECT_THROW(WholeFile::copy(source, copy), Error);
    EXPECT_EQ(contentsOf(copy), "notas");

    // A pipe named like a document is refused at once instead of waiting for a writer.
    const fs::path pipe = dir.path() / "tubo.pdf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    try {
        WholeFile::copy(pipe, dir.path() / "tubo-copia.pdf");
        ADD_FAILURE() << "a pipe was copied";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), EINVAL);
    }
    EXPECT_EQ(namesUnder(dir.path()), (std::set<std::string>{"copia.txt", "notas.txt", "tubo.pdf"}));
}

TEST(WholeFile, WhatACrashLeftIsRemovedAndNothingElse) {
    test::TempDir dir;
    const fs::path settings = dir.path() / "defaults.json";
    put(settings, "{}");
    // A process killed in the middle of a write: the file size limit's signal ends it there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_DFL);
        WholeFile::write(settings, std::string(1 << 20, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(contentsOf(settings), "{}");
    // A folder copy cut short, under the name the copy works under.
    const fs::path partial = WholeFile::workName(dir.path(), WholeFile::Work::copy);
    fs::create_directories(partial / "fotos");
    put(partial / "fotos" / "a.jpg", "a");
    fs::create_symlink(dir.path() / "Material", partial / "enlace");
    // A trim, a sound mix and a repair cut short.
    for (const fs::path& work : {WholeFile::workName(dir.path(), WholeFile::Work::trim),
                                 WholeFile::workName(dir.path(), WholeFile::Work::mix), dir.path() / ".clase.mp4.reparando.mp4"}) {
        put(work, "video");
    }

    // Entries that only look alike stay: not hidden, another length, links and pipes, and a write of
    // this process under way.
    const fs::path kept = dir.path() / "de otro";
    fs::create_directories(kept);
    put(kept / "f", "f");
    for (const char* name : {"notas.tmp-abc123", ".notas.tmp-abc12", ".copia-1234", ".tmp-abc123", ".recorte-1234.mp4",
                             "clase.reparando.mp4", ".mezcla-0123456789abcdef0123456789abcdef.mov"}) {
        put(dir.path() / name, "teacher's");
    }
    fs::create_symlink(kept, dir.path() / ".enlace.tmp-abc123");
    ASSERT_EQ(::mkfifo((dir.path() / ".tubo.tmp-abc123").c_str(), 0644), 0);
    const std::set<std::string> before = namesUnder(dir.path());
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        fs::last_write_time(entry.path(), past, ignored); // links are left as they are
    }
    put(dir.path() / ".en-curso.json.tmp-Zz09aB", "now");

    EXPECT_TRUE(WholeFile::removeLeftovers(dir.path(), past - std::chrono::minutes(1)).empty()) << "all newer";
    const std::vector<fs::path> removed = WholeFile::removeLeftovers(dir.path(), WholeFile::processStart());
    ASSERT_EQ(removed.size(), 5u);
    std::set<std::string> left = before;
    for (const fs::path& path : removed) {
        EXPECT_TRUE(WholeFile::isLeftover(path.filename().string())) << path;
        const std::string name = path.filename().string();
        EXPECT_EQ(std::erase_if(left, [&](const std::string& entry) {
                      return entry == name || entry.starts_with(name + "/");
                  }) > 0, true) << path;
    }
    EXPECT_FALSE(fs::exists(partial));
    left.insert(".en-curso.json.tmp-Zz09aB");
    EXPECT_EQ(namesUnder(dir.path()), left);
    EXPECT_EQ(contentsOf(kept / "f"), "f") << "a link inside the copy is not followed";
    EXPECT_EQ(contentsOf(settings), "{}");
}

} // namespace zelvo
