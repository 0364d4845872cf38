#include "recording/RecordingRepair.h"

#include "classkit/ClassKit.h"
#include "library/Library.h"
#include "platform/core/Error.h"
#include "platform/core/FilePool.h"
#include "platform/core/RegularFile.h"
#include "platform/core/WholeFile.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/defaults/StoredJson.h"
#include "platform/media/FragmentedFile.h"
#include "platform/media/MediaEdit.h"
#include "platform/media/MediaInfo.h"
#include "recording/AudioMixer.h"
#include "recording/RecordingJournal.h"
#include "settings/DiagLog.h"

#include <QCoroFuture>
#include <QPointer>

#include <algorithm>
#include <iterator>

namespace zelvo {

namespace {

using namespace std::chrono_literals;

constexpr auto kListingLimit = 3s;

QString nameOf(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

RecordingJournal::Contents readJournal(const std::filesystem::path& journal) {
    if (const auto bytes = RegularFile::read(journal, static_cast<qint64>(StoredJson::kMaxBytes))) {
        if (auto contents = RecordingJournal::decode(*bytes)) {
            return *contents;
        }
    }
    // An unreadable journal still says that its recording was not finished.
    return {};
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Marks taken after the last whole fragment point at nothing: the class folder and the library both
// keep only those inside the repaired video, as a trim to its length would.
std::vector<Chapter> chaptersWithin(const std::vector<Chapter>& chapters, double duration) {
    std::vector<Chapter> kept;
    std::copy_if(chapters.begin(), chapters.end(), std::back_inserter(kept),
                 [duration](const Chapter& chapter) { return chapter.time <= duration; });
    return kept;
}

} // namespace

std::optional<double> RecordingRepair::repairFile(const std::filesystem::path& video) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(video, ec)) {
        return std::nullopt;
    }
    const std::optional<FragmentedFile::Extent> kept = FragmentedFile::cutToLastFragment(video);
    if (!kept) {
        // Finished already (the crash came after the stop), or nothing whole in it.
        const std::optional<double> duration = MediaInfo::duration(video);
        if (duration && *duration > 0) {
            return duration;
        }
        removeQuietly(video);
        return std::nullopt;
    }
    const std::filesystem::path temporary = video.parent_path() / ("." + video.filename().string() + ".reparando.mp4");
    removeQuietly(temporary);
    try {
        MediaEdit::remux(video, temporary);
    } catch (const Error& error) {
        // The cut file plays as it is; only its header stays that of a fragmented file.
        DiagLog::write("reparación: no se pudo reescribir " + video.filename().string() + ": " + error.logText());
        removeQuietly(temporary);
        return kept->seconds;
    }
    std::filesystem::rename(temporary, video, ec);
    if (ec) {
        removeQuietly(temporary);
        return kept->seconds;
    }
    return MediaInfo::duration(video).value_or(kept->seconds);
}

void RecordingRepair::removeLeftovers(const std::vector<std::filesystem::path>& folders) {
    namespace fs = std::filesystem;
    const auto clean = [](const fs::path& folder) {
        for (const fs::path& left : WholeFile::removeLeftovers(folder, WholeFile::processStart())) {
            DiagLog::write(QStringLiteral("reparación: se quitó lo que dejó a medias una escritura cortada: ") +
                           QString::fromStdString(left.string()));
        }
    };
    for (const fs::path& folder : folders) {
        clean(folder);
        std::error_code error;
        for (fs::directory_iterator entry(folder, error); !error && entry != fs::directory_iterator();
             entry.increment(error)) {
            std::error_code ignored;
            if (entry->symlink_status(ignored).type() == fs::file_type::directory) {
                clean(entry->path());
                clean(entry->path() / ClassKit::materialName);
            }
        }
    }
}

QCoro::Task<> RecordingRepair::finishUnfinished(Library& library) {
    QPointer<Library> guard(&library);
    std::vector<std::filesystem::path> folders = library.rescueFolders();
    folders.insert(folders.begin(), library.folder());
    folders.push_back(UserDefaults::standard().file().parent_path());
    // Not waited for: a folder that does not answer must not hold the repair's own bound.
    FilePool::run([folders] { removeLeftovers(folders); });
    // Listed here and now, so that a recording started meanwhile keeps its own journal; a folder that
    // does not answer holds the launch no longer than the bound.
    const auto listed = FilePool::await([folder = library.folder()] { return RecordingJournal::journalsIn(folder); },
                                        kListingLimit);
    if (!listed) {
        DiagLog::write(QStringLiteral("reparación: la carpeta de grabaciones no respondió"));
        co_return;
    }
    const std::vector<std::filesystem::path>& journals = *listed;
    for (const std::filesystem::path& journal : journals) {
        const std::optional<std::filesystem::path> video = RecordingJournal::videoFor(journal);
        QFuture<RecordingJournal::Contents> reading = FilePool::run([journal] { return readJournal(journal); });
        const RecordingJournal::Contents contents = co_await reading;

        QFuture<std::optional<double>> repairing = FilePool::run([video]() -> std::optional<double> {
            try {
                return video ? repairFile(*video) : std::nullopt;
            } catch (const std::exception& error) {
                DiagLog::write(std::string("reparación falló: ") + error.what());
                return std::nullopt;
            }
        });
        std::optional<double> duration = co_await repairing;
        if (!guard) {
            co_return;
        }
        if (!duration) {
            DiagLog::write(QStringLiteral("reparación: nada que guardar de ") + nameOf(video.value_or(journal)));
            removeQuietly(journal);
            continue;
        }

        QFuture<void> mixing = AudioMixer::mixIfNeeded(*video);
        co_await mixing;
        const std::vector<Chapter> chapters = chaptersWithin(contents.chapters, *duration);
        if (chapters.size() < contents.chapters.size()) {
            DiagLog::write(QStringLiteral("reparación: %1 marcas después del final de %2 quedan fuera")
                               .arg(contents.chapters.size() - chapters.size())
                               .arg(nameOf(*video)));
        }
        QFuture<std::optional<double>> writing = FilePool::run([video = *video, contents, chapters] {
            ClassKit::writeFolder(video, contents.items, chapters, contents.copyFiles);
            return MediaInfo::duration(video);
        });
        // Mixing rewrites the file: its duration is read again.
        if (const std::optional<double> mixed = co_await writing; mixed && *mixed > 0) {
            duration = mixed;
        }
        if (!guard) {
            co_return;
        }
        std::vector<double> markers;
        QStringList titles;
        for (const Chapter& chapter : chapters) {
            markers.push_back(chapter.time);
            titles << chapter.title;
        }
        library.add(*video, *duration, markers, titles);
        removeQuietly(journal);
        DiagLog::write(QStringLiteral("grabación reparada: %1 (%2 s)").arg(nameOf(*video)).arg(*duration, 0, 'f', 2));
    }
}

} // namespace zelvo
