#pragma once

#include "TestSupport.h"
#include "platform/core/WholeFile.h"
#include "settings/DiagLog.h"
#include "settings/WriteFailures.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <filesystem>

namespace zelvo::test {

// What the teacher is told and what app.log says about failed writes, while the object lives. For the
// tests of each writer; the log lies outside any small disk the test fills. Needs zelvo_settings.
class WriteFailureWatch {
public:
    explicit WriteFailureWatch(const std::filesystem::path& log) : log_(log) {
        DiagLog::setFile(log);
        WriteFailures::reset();
        WriteFailures::setNoticeShower([this](const QString& text) { notices.append(text); });
    }
    ~WriteFailureWatch() {
        WholeFile::setObserver({});
        WriteFailures::setNoticeShower({});
        WriteFailures::reset();
        DiagLog::setFile(std::nullopt);
    }
    WriteFailureWatch(const WriteFailureWatch&) = delete;
    WriteFailureWatch& operator=(const WriteFailureWatch&) = delete;

    // The notices shown once everything reported so far has reached the GUI thread.
    const QStringList& shown() {
        pump(std::chrono::milliseconds(50));
        return notices;
    }

    QString log() const {
        QFile in(QString::fromStdString(log_.string()));
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    }

    QStringList notices;

private:
    std::filesystem::path log_;
};

} // namespace zelvo::test
