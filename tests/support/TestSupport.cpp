#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <string>

namespace zelvo::test {

int deadlineScale() {
#ifdef ZELVO_SANITIZED
    return 4;
#else
    return 1;
#endif
}

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeout.count() * deadlineScale()) {
            return pred();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void pump(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

bool showAndSettle(std::initializer_list<QWidget*> windows) {
    for (QWidget* w : windows) {
        w->show();
        w->raise();
    }
    for (QWidget* w : windows) {
        if (!waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, std::chrono::seconds(5))) {
            return false;
        }
    }
    pump(std::chrono::milliseconds(400));
    return true;
}

QString decodingErrors(const std::filesystem::path& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", QString::fromStdString(path.string()),
                                            "-enc_time_base", "-1", "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000)) {
        return QStringLiteral("ffmpeg did not finish");
    }
    const QString errors = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
    if (errors.isEmpty() && ffmpeg.exitCode() != 0) {
        return QStringLiteral("ffmpeg failed with code %1").arg(ffmpeg.exitCode());
    }
    return errors;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace zelvo::test
