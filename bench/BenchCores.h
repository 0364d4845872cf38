#pragma once

// Where a benchmark program runs what: the measured cores (BENCH_CORES, default 0,1) hold the program and
// the private desktop's servers, the helper cores (BENCH_HELPER_CORES, default the others) the benchmark
// itself. bench/pin-desktop works both lists out and, inside tests/harness/env, moves the servers.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace zelvo::bench {

struct Cores {
    QString measured = QStringLiteral("0,1");
    QString helpers = QStringLiteral("0,1");
};

// Inside the harness this program is the child of its shell, whose children are the servers.
inline Cores pinDesktop() {
    QProcess pin;
    pin.start(QStringLiteral(ZELVO_SOURCE_DIR "/bench/pin-desktop"), {QString::number(getppid())});
    pin.waitForFinished(30000);
    const QStringList lists = QString::fromLocal8Bit(pin.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    return lists.size() == 2 ? Cores{lists[0], lists[1]} : Cores{};
}

} // namespace zelvo::bench
