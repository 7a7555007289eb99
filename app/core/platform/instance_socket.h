#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace selu {

// Where this account's instance socket lives: a folder only this account can
// enter, so no other local account can plant the socket, take the place of
// the running copy or read what a second copy hands over (links carry tokens).
struct InstancePlace {
    // Empty when no private folder could be had; `error` then says why.
    QString directory;
    QString error;

    [[nodiscard]] QString socketPath() const;
    [[nodiscard]] QString lockPath() const;
};

// `runtimeDir` when it is a folder of `uid` that nobody else may enter (not a
// symbolic link); else the folder "seluvpn-<uid>" in `tempDir`, made with mode
// 0700 or tightened to it when it is this account's own (no fallback when
// `tempDir` is empty). A folder of another account, or a link in its place,
// is refused.
[[nodiscard]] InstancePlace instancePlace(const QString &runtimeDir, const QString &tempDir, uid_t uid);
// The same from $XDG_RUNTIME_DIR, the temporary folder and this process's user.
[[nodiscard]] InstancePlace defaultInstancePlace();

// The user id of the process at the other end of a connected Unix socket, or
// -1 when the system does not say.
[[nodiscard]] long long peerUid(int fd);

// One copy of the app per account. The first copy takes a lock in the private
// folder for the life of the process and serves a Unix socket beside it; later
// starts and the command line send it one request each (one JSON object on a
// line) and read one answer (one JSON object on a line). Both ends check that
// the other belongs to this account before anything is read or written.
class InstanceSocket final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstanceSocket)
public:
    enum class Role {
        First,   // this copy holds the lock and serves the socket
        Running, // another copy of this account holds the lock
        Alone,   // no private folder or socket: this copy runs without one
    };
    // Answers one request; may take its time (a connect waits for the tunnel).
    using Handler = std::function<QCoro::Task<QJsonObject>(QJsonObject request)>;

    explicit InstanceSocket(InstancePlace place, QObject *parent = nullptr);
    ~InstanceSocket() override;

    // Takes the lock and, when it is free, serves the socket (a socket file
    // left by a copy that died is replaced). `reason` says why when Alone.
    Role claim(QString *reason = nullptr);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    [[nodiscard]] const InstancePlace &place() const { return m_place; }
    [[nodiscard]] bool isServing() const;

    // Sends one request to the copy serving `socketPath` and waits for its
    // answer. Refuses (and writes nothing) when the server is not of this
    // account. Tries to connect for up to `connectMs` (a first copy may still
    // be starting), then waits up to `answerMs` for the answer. Blocks; uses
    // no event loop. On failure returns nothing and sets `error`.
    static std::optional<QJsonObject> request(const QString &socketPath, const QJsonObject &request,
                                              QString *error, int connectMs = 3000, int answerMs = 5000);

    static QJsonObject failure(const QString &error);
    // How request()'s error begins when no copy serves the socket.
    static constexpr auto kNobodyAnswers = "nobody answers";

private:
    void onConnection();
    void onReadyRead(QLocalSocket *socket);
    QCoro::Task<> serve(QPointer<QLocalSocket> socket, QJsonObject request);
    void releaseLock();

    InstancePlace m_place;
    Handler m_handler;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace selu
