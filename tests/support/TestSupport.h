#pragma once

#include <QString>

#include <initializer_list>

#include <chrono>
#include <filesystem>
#include <functional>

class QWidget;

namespace zelvo::test {

// How much longer a deadline is allowed under a sanitizer, as the test programs' own timeouts are.
int deadlineScale();

// Runs the GUI event loop until pred() holds or the timeout passes; returns pred(). In a sanitizer build,
// whose code runs several times slower, the timeout is four times as long.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs the GUI event loop for the given time.
void pump(std::chrono::milliseconds duration);

// What ffmpeg reports while it decodes every frame and sample of a media file: empty for a clean file. It
// decodes in the file's own time base: frames closer than a frame's interval (a repeated picture, then the
// next one) would share a tick of ffmpeg's default 1/30 s, and it would complain of its own output.
QString decodingErrors(const std::filesystem::path& path);

// Shows and raises the windows, waits until each is exposed, then lets them paint; false when one
// never appears.
bool showAndSettle(std::initializer_list<QWidget*> windows);

// A fresh folder under the system temp folder, removed with its content when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    QString qpath() const { return QString::fromStdString(path_.string()); }

private:
    std::filesystem::path path_;
};

} // namespace zelvo::test
