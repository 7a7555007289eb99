#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// The real selu-devbackend program, started on an ephemeral port with the
// test clock and an outbox in a private folder, plus a real HTTP client.
class BackendProcess final {
public:
    struct Reply {
        int status = 0; // 0: no HTTP answer at all
        QJsonObject body;
        QByteArray raw;
        qint64 elapsedMs = 0;
        QString networkError; // the client's own description when something failed
        QByteArray contentType;
        [[nodiscard]] QString message() const { return body.value(QStringLiteral("message")).toString(); }
    };

    BackendProcess();
    ~BackendProcess();

    // Starts with "--listen 127.0.0.1:0 --test-clock --outbox ..." and `args`;
    // `listen` replaces the listen address, `prefix` runs the program through
    // another one (for example "ip netns exec NAME"). False, with `error()`,
    // when it does not come up.
    bool start(const QStringList &args = {}, const QString &listen = QStringLiteral("127.0.0.1:0"),
               const QStringList &prefix = {});
    // SIGTERM and wait; the exit code, or -1 when it had to be killed.
    int stop();
    [[nodiscard]] bool running() const;
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] QString baseUrl() const { return m_baseUrl; }
    [[nodiscard]] QString dir() const { return m_dir.path(); }
    [[nodiscard]] QString outboxPath() const { return m_dir.filePath(QStringLiteral("outbox.jsonl")); }
    // Everything the program printed so far, both streams.
    [[nodiscard]] QByteArray output();

    // Trusted for HTTPS from now on; earlier connections are dropped so their
    // verdict is not reused.
    void setCaCertificates(const QList<QSslCertificate> &certificates)
    {
        m_ca = certificates;
        m_network.clearConnectionCache();
    }

    // `path` is below "/api" unless it starts with "/_"; `page` is below the site's root.
    Reply request(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body = std::nullopt,
                  const QString &bearer = {});
    Reply requestRaw(const QByteArray &method, const QString &path, const QByteArray &body, const QString &bearer = {});
    Reply send(const QByteArray &method, const QString &url, const QByteArray &body, const QString &bearer);
    Reply get(const QString &path, const QString &bearer = {}) { return request("GET", path, std::nullopt, bearer); }
    Reply post(const QString &path, const QJsonObject &body, const QString &bearer = {})
    {
        return request("POST", path, body, bearer);
    }

    Reply page(const QString &path);

    void advanceClock(qint64 seconds);
    // The last code "sent" to this address or number, from the outbox.
    [[nodiscard]] QString lastCode(const QString &to) const { return lastMessage(to).value(QStringLiteral("code")).toString(); }
    // The whole outbox line of that code ("channel", "to", "purpose", ...).
    [[nodiscard]] QJsonObject lastMessage(const QString &to) const;
    // Signs in and returns the bearer token (empty on failure).
    QString login(const QString &email, const QString &password = QStringLiteral("selu-demo-2024"));

    static QString program();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QNetworkAccessManager m_network;
    QList<QSslCertificate> m_ca;
    QString m_baseUrl;
    QString m_origin;
    QString m_error;
    QByteArray m_output;
};
