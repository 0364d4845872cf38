#include "app/SingleInstance.h"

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
    return ask(request, timeoutMs).has_value();
}

std::optional<QString> SingleInstance::ask(const QString& request, int timeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs)) {
        return std::nullopt;
    }
    socket.write(request.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return std::nullopt;
    }
    // The running program answers "ok", then its answer if any, once it has read the request.
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() <= longestRequest && socket.waitForReadyRead(timeoutMs)) {
        reply += socket.readAll();
    }
    if (!reply.startsWith("ok")) {
        return std::nullopt;
    }
    return QString::fromUtf8(reply.mid(2)).trimmed();
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // A socket left by a program that died; nobody answered on it, or we would not be here.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_)) {
            return false;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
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
