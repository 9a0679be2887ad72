#include "platform/running_program.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtEndian>

namespace platform {

namespace {

// A start that cannot reach the running program within this time starts a window of its own.
constexpr int kWaitMs = 3000;
constexpr char kTaken = 'k';
// A start's message: the length of what follows (4 bytes, big-endian), then the paths in
// UTF-8, separated by NUL, which no path holds. A longer message is no start's.
constexpr quint32 kMaxMessage = 16 * 1024 * 1024;
constexpr qint64 kLengthBytes = 4;

bool sameUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                      &size) == 0 &&
           peer.uid == getuid();
}

class LocalSocketRunningProgram final : public RunningProgram {
  public:
    explicit LocalSocketRunningProgram(QString name) : name_(std::move(name)) {}

    bool handOver(const QStringList& files) override {
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (!socket.waitForConnected(kWaitMs) || !sameUser(socket))
            return false;
        const QByteArray paths = files.join(QChar(0)).toUtf8();
        if (paths.size() > qsizetype(kMaxMessage))
            return false;
        QByteArray message(kLengthBytes, '\0');
        qToBigEndian(quint32(paths.size()), message.data());
        socket.write(message + paths);
        if (!socket.waitForBytesWritten(kWaitMs))
            return false;
        // Only the running program's answer says that it took the files.
        while (socket.bytesAvailable() < 1)
            if (!socket.waitForReadyRead(kWaitMs))
                return false;
        char answer = 0;
        return socket.getChar(&answer) && answer == kTaken;
    }

    void serve(std::function<void(const QStringList&)> receive) override {
        receive_ = std::move(receive);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        // A socket left by a program that ended answers no one: handOver() found no program.
        if (!server_.listen(name_) && server_.serverError() == QAbstractSocket::AddressInUseError &&
            QLocalServer::removeServer(name_))
            server_.listen(name_);
        QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { accept(); });
    }

  private:
    void accept() {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!sameUser(*socket)) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket] { read(*socket); });
            read(*socket);  // what came with the connection
        }
    }

    void read(QLocalSocket& socket) {
        if (socket.bytesAvailable() < kLengthBytes)
            return;  // more to come
        char length[kLengthBytes];
        socket.peek(length, kLengthBytes);
        const quint32 size = qFromBigEndian<quint32>(length);
        if (size > kMaxMessage) {
            socket.abort();
            return;
        }
        if (socket.bytesAvailable() < kLengthBytes + size)
            return;
        socket.skip(kLengthBytes);
        const QString paths = QString::fromUtf8(socket.read(size));
        socket.putChar(kTaken);
        socket.flush();
        receive_(paths.isEmpty() ? QStringList() : paths.split(QChar(0)));
    }

    QString name_;
    QLocalServer server_;
    std::function<void(const QStringList&)> receive_;
};

}  // namespace

std::unique_ptr<RunningProgram> makeLocalSocketRunningProgram(const QString& name) {
    return std::make_unique<LocalSocketRunningProgram>(name);
}

QString runningProgramSocketName() {
    const QString name = QStringLiteral("quorvane-%1").arg(getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return QDir::isAbsolutePath(runtime) ? runtime + u'/' + name : name;
}

}  // namespace platform
