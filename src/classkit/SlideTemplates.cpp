#include "classkit/SlideTemplates.h"

#include "platform/core/WholeFile.h"
#include "platform/desktop/Workspace.h"
#include "settings/AppName.h"

namespace zelvo {

namespace fs = std::filesystem;

namespace {

std::function<bool(const QUrl&)>& opener() {
    static std::function<bool(const QUrl&)> current = [](const QUrl& url) { return Workspace::open(url); };
    return current;
}

// Copies one entry whole or not at all: a copy that fails half-way would otherwise sit at the target
// and, being there, never be copied again.
void copyEntry(const fs::path& entry, const fs::path& target) {
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(entry, error))) {
        try {
            WholeFile::copy(entry, target); // never over a file someone put there meanwhile
        } catch (const Error&) {
            // Told through WholeFile's observer; the next reveal tries again.
        }
        return;
    }
    const fs::path partial = WholeFile::workName(target.parent_path(), WholeFile::Work::copy);
    fs::copy(entry, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (!error) {
        // Someone may have put a file there meanwhile: theirs stays.
        if (fs::exists(fs::symlink_status(target, error))) {
            error = std::make_error_code(std::errc::file_exists);
        } else {
            fs::rename(partial, target, error);
        }
    }
    if (error) {
        fs::remove_all(partial, error);
    }
}

} // namespace

void SlideTemplates::reveal() { reveal(AppName::resourcesFolder() / "plantillas", AppName::templatesFolder()); }

void SlideTemplates::reveal(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (!error || fs::is_directory(destination, error)) {
        // Hidden entries too: everything the folder holds is a template.
        for (fs::directory_iterator entries(source, error), end; !error && entries != end; entries.increment(error)) {
            const fs::path target = destination / entries->path().filename();
            std::error_code exists;
            if (fs::exists(fs::symlink_status(target, exists))) {
                continue; // the user's copy, edited or not, is never replaced
            }
            copyEntry(entries->path(), target);
        }
    }
    opener()(QUrl::fromLocalFile(QString::fromStdString(destination.string())));
}

void SlideTemplates::setOpener(std::function<bool(const QUrl&)> opener) {
    ::zelvo::opener() = opener ? std::move(opener) : [](const QUrl& url) { return Workspace::open(url); };
}

} // namespace zelvo
