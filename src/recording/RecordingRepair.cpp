#include "recording/RecordingRepair.h"

#include "classkit/ClassKit.h"
#include "library/Library.h"
#include "platform/core/Error.h"
#include "platform/core/TaskPool.h"
#include "platform/media/FragmentedFile.h"
#include "platform/media/MediaEdit.h"
#include "platform/media/MediaInfo.h"
#include "recording/AudioMixer.h"
#include "recording/RecordingJournal.h"
#include "settings/DiagLog.h"

#include <QCoroFuture>
#include <QFile>
#include <QPointer>

namespace zelvo {

namespace {

QString nameOf(const std::filesystem::path& path) { return QString::fromStdString(path.filename().string()); }

RecordingJournal::Contents readJournal(const std::filesystem::path& journal) {
    QFile file(QString::fromStdString(journal.string()));
    if (file.open(QIODevice::ReadOnly)) {
        if (auto contents = RecordingJournal::decode(file.readAll())) {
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

QCoro::Task<> RecordingRepair::finishUnfinished(Library& library) {
    QPointer<Library> guard(&library);
    const std::vector<std::filesystem::path> journals = RecordingJournal::journalsIn(library.folder());
    for (const std::filesystem::path& journal : journals) {
        const std::optional<std::filesystem::path> video = RecordingJournal::videoFor(journal);
        const RecordingJournal::Contents contents = readJournal(journal);

        QFuture<std::optional<double>> repairing = runOnPool([video]() -> std::optional<double> {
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
        QFuture<std::optional<double>> writing = runOnPool([video = *video, contents] {
            ClassKit::writeFolder(video, contents.items, contents.chapters, contents.copyFiles);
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
        // Marks taken after the last whole fragment point at nothing.
        for (const Chapter& chapter : contents.chapters) {
            if (chapter.time <= *duration) {
                markers.push_back(chapter.time);
                titles << chapter.title;
            }
        }
        library.add(*video, *duration, markers, titles);
        removeQuietly(journal);
        DiagLog::write(QStringLiteral("grabación reparada: %1 (%2 s)").arg(nameOf(*video)).arg(*duration, 0, 'f', 2));
    }
}

} // namespace zelvo
