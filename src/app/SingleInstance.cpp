#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>

namespace zelvo {

namespace {

constexpr qint64 longestRequest = 64;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(QStringLiteral("zelvo-studio.sock"));
}

bool SingleInstance::sendToRunning(const QString& request, int timeoutMs) const {
    return deliver(request, timeoutMs).taken;
}

std::optional<QString> SingleInstance::ask(const QString& request, int timeoutMs) const {
    return deliver(request, timeoutMs).answer;
}

SingleInstance::Delivery SingleInstance::deliver(const QString& request, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs)) {
        return {};
    }
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return {};
    }
    // The running program answers "ok", then its answer if any, once it has read the request.
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() <= longestRequest && socket.waitForReadyRead(timeoutMs)) {
        reply += socket.readAll();
    }
    if (reply.startsWith("ok")) {
        return {true, QString::fromUtf8(reply.mid(2)).trimmed()};
    }
    // Unanswered but still connected: the request waits in the connection, which the program reads
    // even after this end has closed it.
    return {socket.state() == QLocalSocket::ConnectedState, std::nullopt};
}

bool SingleInstance::listen() {
    // The socket is made under another name and moved into place over whatever is there, so a program
    // that listens on it is looked for first; one that died left only the file behind.
    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(1000)) {
        return false;
    }
    QLocalServer::removeServer(path_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Past its event loop a request would wait unread until the program is gone; refused, it starts a
    // new program.
    connect(qApp, &QCoreApplication::aboutToQuit, server_, &QLocalServer::close);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer(socket)] {
            if (socket == nullptr || !socket->canReadLine()) {
                if (socket != nullptr && socket->bytesAvailable() > longestRequest) {
                    socket->disconnectFromServer();
                }
                return;
            }
            const QString request = QString::fromUtf8(socket->readLine(longestRequest + 1)).trimmed();
            const QString answer = answer_ ? answer_(request) : QString();
            socket->write("ok" + (answer.isEmpty() ? QByteArray() : ' ' + answer.toUtf8()) + '\n');
            socket->flush();
            socket->disconnectFromServer();
            // Answered outside the socket's own signal, which a modal alert must not run inside.
            QMetaObject::invokeMethod(this, [this, request] { emit requested(request); }, Qt::QueuedConnection);
        });
    }
}

} // namespace zelvo
