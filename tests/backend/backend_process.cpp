#include "backend_process.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>

BackendProcess::BackendProcess()
{
    m_network.setProxy(QNetworkProxy::NoProxy);
}

BackendProcess::~BackendProcess()
{
    stop();
}

QString BackendProcess::program()
{
    return QStringLiteral(SELU_DEVBACKEND_PATH);
}

bool BackendProcess::start(const QStringList &args, const QString &listen, const QStringList &prefix)
{
    stop();
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QStringList all{QStringLiteral("--listen"), listen, QStringLiteral("--test-clock"), QStringLiteral("--outbox"),
                    outboxPath()};
    all += args;
    if (prefix.isEmpty()) {
        m_process->start(program(), all);
    } else {
        m_process->start(prefix.first(), prefix.mid(1) + QStringList{program()} + all);
    }
    static const QRegularExpression kListening(QStringLiteral("listening on ((https?)://(\\S+):(\\d+))/api"));
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        if (!m_process->waitForReadyRead(200) && m_process->state() == QProcess::NotRunning)
            break;
        m_output += m_process->readAll();
        const auto match = kListening.match(QString::fromUtf8(m_output));
        if (match.hasMatch()) {
            m_origin = match.captured(1);
            m_baseUrl = m_origin + QStringLiteral("/api");
            return true;
        }
    }
    m_output += m_process->readAll();
    m_error = QStringLiteral("backend did not start: ") + QString::fromUtf8(m_output);
    return false;
}

int BackendProcess::stop()
{
    if (!m_process)
        return 0;
    int rc = -1;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        } else {
            rc = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
        }
    } else {
        rc = m_process->exitCode();
    }
    m_output += m_process->readAll();
    m_process.reset();
    return rc;
}

bool BackendProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray BackendProcess::output()
{
    if (m_process)
        m_output += m_process->readAll();
    return m_output;
}

BackendProcess::Reply BackendProcess::request(const QByteArray &method, const QString &path,
                                              const std::optional<QJsonObject> &body, const QString &bearer)
{
    return requestRaw(method, path, body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray(), bearer);
}

BackendProcess::Reply BackendProcess::requestRaw(const QByteArray &method, const QString &path, const QByteArray &body,
                                                 const QString &bearer)
{
    return send(method, (path.startsWith(QLatin1String("/_")) ? m_origin : m_baseUrl) + path, body, bearer);
}

BackendProcess::Reply BackendProcess::page(const QString &path)
{
    return send("GET", m_origin + path, QByteArray(), QString());
}

BackendProcess::Reply BackendProcess::send(const QByteArray &method, const QString &url, const QByteArray &body,
                                           const QString &bearer)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(20000);
    if (!m_ca.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(m_ca);
        request.setSslConfiguration(ssl);
    }
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = body.isNull() && method == "GET" ? m_network.get(request)
                                                            : m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Reply result;
    result.elapsedMs = timer.elapsed();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.raw = reply->readAll();
    result.contentType = reply->rawHeader("Content-Type");
    if (reply->error() != QNetworkReply::NoError)
        result.networkError = reply->errorString();
    result.body = QJsonDocument::fromJson(result.raw).object();
    reply->deleteLater();
    return result;
}

void BackendProcess::advanceClock(qint64 seconds)
{
    request("POST", QStringLiteral("/_test/clock"), QJsonObject{{QStringLiteral("advance_seconds"), seconds}});
}

QJsonObject BackendProcess::lastMessage(const QString &to) const
{
    QFile file(outboxPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject last;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("to")).toString() == to)
            last = o;
    }
    return last;
}

QString BackendProcess::login(const QString &email, const QString &password)
{
    const Reply r = post(QStringLiteral("/auth/login"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    return r.body.value(QStringLiteral("bearer_token")).toString();
}
