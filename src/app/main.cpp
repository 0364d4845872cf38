#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "platform/core/MainQueue.h"

#include <QApplication>

#include <cassert>

// The program's entry point: one application object, one delegate, the event loop. A launch while the
// program already runs hands it a reopen request and ends.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo Studio"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zelvo-studio"));
    QApplication::setQuitOnLastWindowClosed(zelvo::AppDelegate::applicationShouldTerminateAfterLastWindowClosed());

    zelvo::SingleInstance instance;
    if (instance.sendToRunning(QString::fromLatin1(zelvo::SingleInstance::reopenRequest))) {
        return 0;
    }

    assert(zelvo::MainQueue::isMainThread());
    zelvo::AppDelegate delegate;
    QObject::connect(&instance, &zelvo::SingleInstance::requested, &delegate, &zelvo::AppDelegate::handleRequest);
    instance.setAnswer([&delegate](const QString& request) { return delegate.answer(request); });
    instance.listen();

    zelvo::TerminationSignals terminations;
    QObject::connect(&terminations, &zelvo::TerminationSignals::received, &delegate,
                     &zelvo::AppDelegate::terminateFromSession);
    terminations.install();

    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
