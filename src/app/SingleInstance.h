#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;

namespace zelvo {

// One running program per user session. The first launch listens on a local socket in the user's
// runtime folder; a later launch hands its request to the running one and ends. Lives on the GUI thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a later launch asks for: "reopen" (as a click on the program's icon does). The running
    // program also accepts "quit" (a quit request through the quit guard), "status-menu" (open the
    // status menu) and "state" (answers the recorder's state) when ZELVO_TEST_HOOKS=1 is in its
    // environment, for the end-to-end checks.
    static constexpr const char* reopenRequest = "reopen";

    // socketPath empty: "$XDG_RUNTIME_DIR/zelvo-studio.sock", or the temporary folder where that is unset.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands the request to a running program. True when one took it: it answered within the wait, or
    // it still holds the connection and reads the request once its event loop comes to it (a program
    // busy starting or saving may take longer than any wait). False when no program listens, or when
    // the one that did closed the connection unanswered (it was ending).
    bool sendToRunning(const QString& request, int timeoutMs = 3000) const;
    // The same, with the running program's answer; none when it did not answer within the wait.
    std::optional<QString> ask(const QString& request, int timeoutMs = 3000) const;
    // What this program answers to a request besides taking it (empty: nothing).
    void setAnswer(std::function<QString(const QString& request)> answer) { answer_ = std::move(answer); }
    // Starts answering later launches. False when the socket cannot be made, or another program
    // listens on it (a launch at the same moment); the program then runs without this.
    bool listen();

    const QString& socketPath() const { return path_; }
    static QString defaultSocketPath();

signals:
    void requested(const QString& request);

private:
    struct Delivery {
        bool taken = false;
        std::optional<QString> answer;
    };
    Delivery deliver(const QString& request, int timeoutMs) const;
    void accept();

    QString path_;
    QLocalServer* server_ = nullptr;
    std::function<QString(const QString&)> answer_;
};

} // namespace zelvo
