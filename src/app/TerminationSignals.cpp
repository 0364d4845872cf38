#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo {

namespace {

// The pipe's ends; -1 while no instance is installed. Only the write end is touched by the handler.
int pipeRead = -1;
volatile std::sig_atomic_t pipeWrite = -1;

void onSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    if (pipeWrite >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(pipeWrite, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}

TerminationSignals::~TerminationSignals() {
    if (notifier_ != nullptr) {
        const int writeEnd = pipeWrite;
        pipeWrite = -1;
        ::close(writeEnd);
        ::close(pipeRead);
        pipeRead = -1;
    }
}

bool TerminationSignals::install(std::initializer_list<int> signalNumbers) {
    if (notifier_ != nullptr || pipeRead >= 0) {
        return false;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    pipeRead = ends[0];
    pipeWrite = ends[1];
    notifier_ = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    for (const int number : signalNumbers) {
        installed = ::sigaction(number, &action, nullptr) == 0 && installed;
    }
    return installed;
}

void TerminationSignals::readSignals() {
    unsigned char byte = 0;
    while (::read(pipeRead, &byte, 1) == 1) {
        emit received(byte);
    }
}

} // namespace zelvo
