#pragma once

#include <QObject>

#include <csignal>
#include <initializer_list>

class QSocketNotifier;

namespace zelvo {

// Turns the session's termination signals into a Qt signal on the GUI thread, through a pipe that the
// signal handler writes the signal number to. One instance per process. Lives on the GUI thread.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers; false when the pipe or a handler cannot be set up.
    bool install(std::initializer_list<int> signalNumbers = {SIGTERM, SIGHUP, SIGINT});

signals:
    void received(int signalNumber);

private:
    void readSignals();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace zelvo
