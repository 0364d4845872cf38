#include "app/AppDelegate.h"
#include "app/LaunchEnvironment.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "platform/core/Heap.h"
#include "platform/core/LeakCheck.h"
#include "platform/core/MainQueue.h"
#include "platform/devices/CaptureSession.h"
#include "settings/AppName.h"
#include "settings/DiagLog.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <cassert>
#include <thread>

namespace {

// The installed theme's icon where there is one, else the copies among the program's resources.
QIcon appIcon() {
    QIcon own;
    const QDir folder(QString::fromStdString((zelvo::AppName::resourcesFolder() / "desktop").string()));
    // Up to 128 pixels: every window the program makes carries each size, converted anew.
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        own.addFile(folder.filePath(QStringLiteral("zelvo-studio-%1.png").arg(size)), QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral("zelvo-studio"), own);
}

} // namespace

// The program's entry point: one application object, one delegate, the event loop. A launch while the
// program already runs hands it a reopen request and ends.
int main(int argc, char** argv) {
    zelvo::Heap::configure();
    zelvo::LaunchEnvironment::settle(); // before any thread starts
    // GStreamer reads (the first time: builds) its plugin registry as it starts; that runs beside the
    // toolkit's start, and the camera watch made during the launch waits only for what is left of it.
    const std::jthread gstreamer([] { zelvo::CaptureSession::prepare(); });
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo Studio"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zelvo-studio"));
    QApplication::setWindowIcon(appIcon());
    QApplication::setQuitOnLastWindowClosed(zelvo::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    zelvo::SingleInstance instance;
    if (instance.sendToRunning(QString::fromLatin1(zelvo::SingleInstance::reopenRequest))) {
        zelvo::LeakCheck::keepGraphicsDriversLoaded(); // the application object has loaded them already
        return 0;
    }

    assert(zelvo::MainQueue::isMainThread());
    zelvo::AppDelegate delegate;
    QObject::connect(&instance, &zelvo::SingleInstance::requested, &delegate, &zelvo::AppDelegate::handleRequest);
    instance.setAnswer([&delegate](const QString& request) { return delegate.answer(request); });
    if (!instance.listen() && instance.sendToRunning(QString::fromLatin1(zelvo::SingleInstance::reopenRequest))) {
        zelvo::LeakCheck::keepGraphicsDriversLoaded();
        return 0; // a launch at the same moment took the socket first
    }

    zelvo::TerminationSignals terminations;
    QObject::connect(&terminations, &zelvo::TerminationSignals::received, &delegate,
                     &zelvo::AppDelegate::terminateFromSession);
    terminations.install();

    delegate.applicationDidFinishLaunching();
    const int status = QApplication::exec();
    if (!zelvo::LaunchEnvironment::settled()) {
        zelvo::DiagLog::write("entorno: una variable añadida con hilos en marcha");
    }
    zelvo::LeakCheck::keepGraphicsDriversLoaded();
    return status;
}
