#include "ui/shell/SingleInstance.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include "core/base/Errors.h"
#include "core/base/JsonFile.h"
#include "core/base/JsonText.h"
#include "core/base/Logger.h"
#include "core/platform/Platform.h"

namespace {

// Between two looks for the holder's server while the lock is held.
constexpr int RETRY_MS = 100;
// A local connection is made or refused at once; this only bounds a server whose queue is full.
constexpr int CONNECT_MS = 1000;
// Far more than a path needs, even with every character escaped.
constexpr qint64 MAX_MESSAGE_BYTES = 64 * 1024;

const QByteArray ANSWER_OK = QByteArrayLiteral("ok\n");
const QByteArray ANSWER_REFUSED = QByteArrayLiteral("refused\n");

QByteArray launch_message(const QString& file)
{
    nlohmann::ordered_json message = nlohmann::ordered_json::object();
    if (!file.isEmpty())
        message["file"] = file.toStdString();
    return QByteArray::fromStdString(json_text(message, -1)) + '\n';
}

// The file a message names (an empty text for none), or nothing when the message is not one a
// later start writes: not a JSON object, a "file" that is not a text, a path that is not absolute
// (it would be read against this copy's folder, not the sender's).
std::optional<QString> parse_launch_message(const QByteArray& line)
{
    nlohmann::ordered_json message;
    try {
        message = json_file::parse(line, QStringLiteral("(mensaje de otro inicio del programa)"));
    } catch (const ValueError&) {
        return std::nullopt;
    }
    if (!message.is_object())
        return std::nullopt;
    const auto file = message.find("file");
    if (file == message.end())
        return QString();
    if (!file->is_string())
        return std::nullopt;
    const QString path = QString::fromStdString(file->get<std::string>());
    if (!path.isEmpty() && !QDir::isAbsolutePath(path))
        return std::nullopt;
    return path;
}

QString lock_error_text(QLockFile::LockError error)
{
    return error == QLockFile::PermissionError ? QStringLiteral("sin permiso para crear el archivo de bloqueo")
                                               : QStringLiteral("no se pudo crear el archivo de bloqueo");
}

} // namespace

SingleInstance::SingleInstance(const QString& work_folder, QObject* parent)
    : QObject(parent), m_folder(QDir::cleanPath(QDir::current().absoluteFilePath(work_folder)))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: once the lock is free, a new holder may already listen
    // under the same name, and closing this server afterwards would remove its socket.
    stop_listening();
    m_lock.reset();
}

QString SingleInstance::server_name(const QString& work_folder)
{
    const QFileInfo folder(work_folder);
    QString path = folder.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(folder.absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("tavello-") + platform::user_id() + QLatin1Char('-') + QString::fromLatin1(digest);
}

SingleInstance::Role SingleInstance::acquire(const QString& file, const Waits& waits)
{
    // The first start in a place makes its work folder. A folder that exists is not written to
    // before its lock is held.
    if (!QFileInfo(m_folder).isDir())
        QDir().mkpath(m_folder);
    const QString name = server_name(m_folder);
    const QByteArray message = launch_message(file);

    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QLatin1String(LOCK_FILE_NAME)));
    // Held for as long as the program runs: only a dead owner makes it stale, never its age.
    m_lock->setStaleLockTime(0);

    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // The server first: a later start that finds it touches nothing in the folder.
        const auto connect_ms = static_cast<int>(std::clamp<qint64>(waits.server_ms - waited.elapsed(), 1, CONNECT_MS));
        switch (hand_over(name, message, connect_ms, waits.answer_ms)) {
        case HandOver::Delivered:
            return Role::HandedOver;
        case HandOver::NoAnswer:
            m_problem = holder_text() + QStringLiteral(", pero no contestó a este inicio.");
            return Role::Unreachable;
        case HandOver::NoServer:
            break;
        }
        if (m_lock->tryLock(0)) {
            become_primary(name);
            return Role::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // Nothing can be written there then, by this copy or another one; the program goes on
            // and reports the folder when it fails to open its log.
            m_problem = QStringLiteral("No se pudo bloquear la carpeta de trabajo %1 (%2): otra copia del programa "
                                       "podría usarla a la vez")
                            .arg(QDir::toNativeSeparators(m_folder), lock_error_text(m_lock->error()));
            m_lock.reset();
            return Role::Primary;
        }
        if (waited.elapsed() >= waits.server_ms)
            break;
        QThread::msleep(RETRY_MS);
    }

    // A lock file whose content cannot be read was never finished by its owner (a crash or a
    // power cut right after it was made), so no owner can be told from it. It is removed unless a
    // live process still holds it (QLockFile refuses then).
    if (!m_lock->getLockInfo(nullptr, nullptr, nullptr) && m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
        become_primary(name);
        return Role::Primary;
    }
    m_problem = holder_text() + QStringLiteral(", pero no responde.");
    return Role::Unreachable;
}

SingleInstance::HandOver SingleInstance::hand_over(
    const QString& name, const QByteArray& message, int connect_ms, int answer_ms)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connect_ms))
        return HandOver::NoServer;
    socket.write(message);
    QElapsedTimer waited;
    waited.start();
    socket.waitForBytesWritten(answer_ms);
    while (!socket.canReadLine()) {
        const qint64 left = answer_ms - waited.elapsed();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left)))
            break;
    }
    return socket.canReadLine() && socket.readLine(MAX_MESSAGE_BYTES) == ANSWER_OK ? HandOver::Delivered
                                                                                   : HandOver::NoAnswer;
}

void SingleInstance::become_primary(const QString& name)
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a killed holder; only the lock's holder may remove it.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        m_problem = QStringLiteral("No se pudo abrir el canal %1 para otros inicios del programa: %2")
                        .arg(name, m_server->errorString());
        delete std::exchange(m_server, nullptr);
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void SingleInstance::serve(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > MAX_MESSAGE_BYTES) {
                get_logger().warning(
                    QStringLiteral("Mensaje demasiado largo de otro inicio del programa; se descarta"));
                socket->abort();
            }
            return;
        }
        // One message per connection.
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        const QByteArray line = socket->readLine(MAX_MESSAGE_BYTES);
        const std::optional<QString> file = parse_launch_message(line);
        socket->write(file ? ANSWER_OK : ANSWER_REFUSED);
        socket->disconnectFromServer();
        if (file)
            take_launch(*file);
        else
            get_logger().warning(QStringLiteral("Mensaje no válido de otro inicio del programa: ")
                + QString::fromUtf8(line.left(200)).trimmed());
    });
}

void SingleInstance::take_launch(const QString& file)
{
    if (m_delivering)
        emit launch_received(file);
    else
        m_waiting.push_back(file);
}

void SingleInstance::deliver_launches()
{
    m_delivering = true;
    for (const QString& file : std::exchange(m_waiting, {}))
        emit launch_received(file);
}

void SingleInstance::stop_listening()
{
    if (m_server)
        delete std::exchange(m_server, nullptr);
}

QString SingleInstance::holder_text() const
{
    qint64 pid = 0;
    const QString folder = QDir::toNativeSeparators(m_folder);
    if (m_lock && m_lock->getLockInfo(&pid, nullptr, nullptr))
        return QStringLiteral("Tavello ya está abierto en la carpeta de trabajo %1 (proceso %2)").arg(folder).arg(pid);
    return QStringLiteral("Tavello ya está abierto en la carpeta de trabajo %1").arg(folder);
}
