/*
 * Picks a private folder for the account, decides by a file lock which process is the first copy,
 * and carries one JSON request and one JSON answer per connection over a Unix socket in that
 * folder. On the serving side claim() must succeed first; each connection then passes a user id
 * check, is read up to its newline and goes to the handler, whose result is written back before
 * the socket closes. The asking side is a blocking function on plain system calls that needs no
 * event loop. Both sides share the socket path, the line format and peerUid().
 */
#include "instance_socket.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcInstance, "selu.instance")

namespace selu {

namespace {

// One request line; a link with its token fits many times over.
constexpr qint64 kMaxRequest = 16 * 1024;
// One answer line; the server list is the largest.
constexpr size_t kMaxAnswer = 4 * 1024 * 1024;

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Why `path` is not a folder that only `uid` may enter, or an empty text when it is.
QString whyNotPrivate(const QString &path, uid_t uid)
{
    // lstat looks at the name itself, so a link is seen as a link and not as the folder it points
    // to.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return systemError(errno);
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is not a folder");
    if (st.st_uid != uid)
        return QStringLiteral("belongs to another account (uid %1)").arg(st.st_uid);
    // A single group or other bit is enough to refuse: 0750 & 077 leaves 050, while 0700 leaves 0
    // and passes.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("can be entered by other accounts");
    return {};
}

using Clock = std::chrono::steady_clock;

// Whole milliseconds until the deadline, never below 0, because poll() takes a negative timeout as
// "wait forever".
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

// Without a folder the path stays empty; joining anyway would give "/seluvpn.sock" in the root
// folder.
QString InstancePlace::socketPath() const
{
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/seluvpn.sock");
}

QString InstancePlace::lockPath() const
{
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/seluvpn.lock");
}

// Tries the runtime folder first, then one below the temporary folder, and collects a reason for
// each refusal, so the error can name both, joined by "; ". An empty or relative runtime path is
// passed over without a reason.
InstancePlace instancePlace(const QString &runtimeDir, const QString &tempDir, uid_t uid)
{
    QStringList refused;
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir)) {
        const QString dir = QDir::cleanPath(runtimeDir);
        const QString why = whyNotPrivate(dir, uid);
        if (why.isEmpty())
            return {dir, {}};
        refused << QStringLiteral("%1 %2").arg(dir, why);
    }
    if (tempDir.isEmpty())
        return {{}, refused.isEmpty() ? QStringLiteral("no folder given") : refused.join(QStringLiteral("; "))};
    // For uid 1000 and "/tmp" this gives "/tmp/seluvpn-1000", so accounts sharing the temporary
    // folder do not collide.
    const QString own = QDir::cleanPath(tempDir) + QStringLiteral("/seluvpn-%1").arg(uid);
    const QByteArray native = QFile::encodeName(own);
    // An existing entry is no failure yet: whatever has the name is judged below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        refused << QStringLiteral("%1: %2").arg(own, systemError(errno));
        return {{}, refused.join(QStringLiteral("; "))};
    }
    struct stat st {};
    // This account's own folder with loose permissions (an older version, a
    // umask) is tightened; what else lies in it is replaced when claimed.
    if (::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) != 0)
        ::chmod(native.constData(), 0700);
    // This check decides, whatever mkdir and chmod did, which is why the result of chmod is not
    // looked at.
    const QString why = whyNotPrivate(own, uid);
    if (why.isEmpty())
        return {own, {}};
    refused << QStringLiteral("%1 %2").arg(own, why);
    return {{}, refused.join(QStringLiteral("; "))};
}

InstancePlace defaultInstancePlace()
{
    return instancePlace(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), ::getuid());
}

// The wide signed return type keeps -1 apart from real ids: compared with an unsigned uid_t it
// matches none, so an unknown peer is refused by both callers.
long long peerUid(int fd)
{
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return -1;
    return cred.uid;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return -1;
    return uid;
#endif
}

InstanceSocket::InstanceSocket(InstancePlace place, QObject *parent)
    : QObject(parent)
    , m_place(std::move(place))
{
}

InstanceSocket::~InstanceSocket()
{
    // The server closes before the lock is released. The other way round, a new copy could take
    // the lock and create its socket, and this close would then remove that file.
    if (m_server)
        m_server->close(); // removes the socket file
    releaseLock();
}

bool InstanceSocket::isServing() const
{
    return m_server && m_server->isListening();
}

// Closing the descriptor gives up the flock. The lock file stays on disk; only the lock on it
// counts, not its presence.
void InstanceSocket::releaseLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

InstanceSocket::Role InstanceSocket::claim(QString *reason)
{
    const auto alone = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return Role::Alone;
    };
    if (isServing())
        return Role::First;
    if (m_place.directory.isEmpty())
        return alone(m_place.error.isEmpty() ? QStringLiteral("no private folder") : m_place.error);

    const QByteArray lockPath = QFile::encodeName(m_place.lockPath());
    // O_NOFOLLOW makes a link under this name fail to open, and O_CLOEXEC keeps the descriptor,
    // and the lock with it, out of programs started later by exec.
    int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())) {
        // Not ours (left while the folder was open to others): ours replaces it.
        ::close(fd);
        ::unlink(lockPath.constData());
        // O_EXCL accepts only a file created by this very call; if the name has been taken again,
        // the open fails and the result is Alone.
        fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return alone(QStringLiteral("%1: %2").arg(m_place.lockPath(), systemError(errno)));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close() may change errno, which tells a held lock from a real error.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Role::Running;
        return alone(QStringLiteral("%1: %2").arg(m_place.lockPath(), systemError(err)));
    }
    m_lockFd = fd;

    // Under the lock nobody else serves: a socket file here is a dead copy's.
    const QString socketPath = m_place.socketPath();
    // A leftover socket file would make listen() fail with the address in use. Removing it is
    // right only while holding the lock, as it could otherwise cut off a living copy.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath)) {
        const QString why = QStringLiteral("%1: %2").arg(socketPath, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        // The lock stays: this is still the running copy, only unreachable.
        return alone(why);
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceSocket::onConnection);
    return Role::First;
}

QJsonObject InstanceSocket::failure(const QString &error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

void InstanceSocket::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        const long long uid = peerUid(int(socket->socketDescriptor()));
        // Checked before the signals are connected, so a refused peer's bytes never reach the
        // parser or the handler.
        if (uid != ::getuid()) {
            qCWarning(lcInstance) << "InstanceSocket: refused a connection of uid" << uid;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void InstanceSocket::onReadyRead(QLocalSocket *socket)
{
    // One request per connection: readyRead can fire again while the handler is still working, and
    // the mark keeps a second answer from being started.
    if (socket->property("selu_answering").toBool())
        return;
    if (!socket->canReadLine()) {
        // Without a newline, 16384 waiting bytes are still tolerated and 16385 end the connection,
        // so a peer cannot make the buffer grow without end.
        if (socket->bytesAvailable() > kMaxRequest)
            socket->abort();
        return;
    }
    socket->setProperty("selu_answering", true);
    const QByteArray line = socket->readLine(kMaxRequest).trimmed();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Compact JSON escapes line breaks inside strings, so the added newline is the only one
        // and marks the end of the answer.
        socket->write(QJsonDocument(failure(QStringLiteral("not a request"))).toJson(QJsonDocument::Compact) + '\n');
        socket->disconnectFromServer();
        return;
    }
    // Detached; serve() catches everything.
    (void)serve(QPointer<QLocalSocket>(socket), doc.object());
}

// The handler may suspend for long, and the socket may be deleted meanwhile, so it is held by a
// QPointer and tested after the wait. No member is used after the co_await. Nobody awaits this
// task, so an exception leaving it would reach no one.
QCoro::Task<> InstanceSocket::serve(QPointer<QLocalSocket> socket, QJsonObject request)
{
    QJsonObject answer;
    try {
        if (m_handler)
            answer = co_await m_handler(std::move(request));
        else
            answer = failure(QStringLiteral("not ready"));
    } catch (const std::exception &e) {
        // The details go to the log only; the asker gets a general text.
        qCWarning(lcInstance).noquote() << "InstanceSocket: request failed:" << e.what();
        answer = failure(QStringLiteral("the request failed"));
    } catch (...) {
        answer = failure(QStringLiteral("the request failed"));
    }
    if (!socket)
        co_return;
    socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    socket->disconnectFromServer(); // after what is written has gone out
}

std::optional<QJsonObject> InstanceSocket::request(const QString &socketPath, const QJsonObject &request,
                                                   QString *error, int connectMs, int answerMs)
{
    const auto fail = [error](const QString &why) -> std::optional<QJsonObject> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    // The path must leave room for the closing zero byte, which the zeroed struct supplies: with a
    // 108-byte sun_path, 107 bytes fit.
    if (native.isEmpty() || size_t(native.size()) >= sizeof addr.sun_path)
        return fail(QStringLiteral("the socket path %1 is empty or too long").arg(socketPath));
    std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));

    Fd sock;
    const auto connectDeadline = Clock::now() + std::chrono::milliseconds(connectMs);
    for (;;) {
        // Each try gets a fresh socket, because one whose connect failed cannot be relied on for
        // another.
        sock.fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (sock.fd < 0)
            return fail(systemError(errno));
        ::fcntl(sock.fd, F_SETFD, FD_CLOEXEC);
        if (::connect(sock.fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
            break;
        const int err = errno;
        ::close(sock.fd);
        // Reset so that the Fd destructor does not close the same number a second time.
        sock.fd = -1;
        // Nobody serves yet: a copy may be between taking its lock and listening.
        const bool notYet = err == ENOENT || err == ECONNREFUSED || err == EAGAIN;
        // Tested after the attempt, so even connectMs 0 tries once. With 3000 ms and pauses of 50
        // ms there are about 60 tries at most.
        if (!notYet || remainingMs(connectDeadline) == 0)
            return fail(QStringLiteral("%1 on %2: %3").arg(QLatin1String(kNobodyAnswers), socketPath, systemError(err)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#if defined(SO_NOSIGPIPE)
    const int one = 1;
    ::setsockopt(sock.fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    // Before a byte goes out: the link or command is for this account's copy only.
    const long long uid = peerUid(sock.fd);
    if (uid != ::getuid())
        return fail(QStringLiteral("%1 is served by another account (uid %2); nothing was sent").arg(socketPath).arg(uid));

    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    int flags = 0;
#if defined(MSG_NOSIGNAL)
    // Writing to a peer that has closed would otherwise raise SIGPIPE and end the process; this
    // way send() returns an error.
    flags = MSG_NOSIGNAL;
#endif
    // send() may take only part: if 200 of 300 bytes go out, the next round starts at byte 200
    // with 100 left.
    for (qsizetype sent = 0; sent < line.size();) {
        const ssize_t n = ::send(sock.fd, line.constData() + sent, size_t(line.size() - sent), flags);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("could not send the request: %1").arg(systemError(errno)));
        sent += n;
    }

    QByteArray answer;
    const auto answerDeadline = Clock::now() + std::chrono::milliseconds(answerMs);
    for (;;) {
        if (answer.contains('\n'))
            break;
        pollfd p {sock.fd, POLLIN, 0};
        // The time left is worked out anew each round, so an answer arriving in small pieces does
        // not extend the deadline.
        const int ready = ::poll(&p, 1, remainingMs(answerDeadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return fail(QStringLiteral("no answer within %1 s").arg(answerMs / 1000.0));
        char buffer[8192];
        const ssize_t n = ::read(sock.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The end of the stream or a read error stops reading, and what has arrived is still
        // parsed, so a complete answer lacking its newline is accepted.
        if (n <= 0)
            break;
        answer.append(buffer, n);
        if (size_t(answer.size()) > kMaxAnswer)
            return fail(QStringLiteral("the answer is too long"));
    }
    // Anything after the first newline is ignored.
    const qsizetype end = answer.indexOf('\n');
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(end >= 0 ? answer.left(end) : answer, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return fail(answer.isEmpty() ? QStringLiteral("the running copy closed the connection without an answer")
                                     : QStringLiteral("the running copy gave no readable answer"));
    return doc.object();
}

} // namespace selu
