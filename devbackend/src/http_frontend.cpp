#include "http_frontend.h"

#include <httplib.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMetaObject>

#include <chrono>

Q_LOGGING_CATEGORY(lcHttp, "selu.devbackend.http")

namespace selu::devbackend {
namespace {

constexpr int kWorkers = 4;

std::string jsonText(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
}

void writeJson(httplib::Response &res, int status, const QJsonObject &body)
{
    res.status = status;
    res.set_content(jsonText(body), "application/json");
}

QJsonObject failure(const QString &message)
{
    return QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}};
}

} // namespace

HttpFrontend::HttpFrontend(QObject *context, Handler handler, FaultRules faults)
    : m_context(context), m_handler(std::move(handler)), m_faults(std::move(faults))
{
}

HttpFrontend::~HttpFrontend()
{
    stop();
}

int HttpFrontend::start(const QString &host, int port, const QString &certFile, const QString &keyFile, QString *error)
{
    if (certFile.isEmpty()) {
        m_server = std::make_unique<httplib::Server>();
    } else {
        const std::string cert = certFile.toStdString();
        const std::string key = keyFile.toStdString();
        m_server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    }
    if (!m_server->is_valid()) {
        *error = QStringLiteral("the TLS certificate or key could not be loaded");
        return 0;
    }
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    m_server->set_payload_max_length(kMaxBodyBytes);
    m_server->set_keep_alive_timeout(2);
    m_server->set_read_timeout(10, 0);
    m_server->set_write_timeout(10, 0);

    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { serve(&req, &res); };
    // Routing is ours (Router); the library only hands every path over.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    // Refusals the library produces itself (oversized body, malformed request)
    // still answer JSON with a message.
    m_server->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        QString message = QStringLiteral("Bad request");
        if (res.status == 413)
            message = QStringLiteral("The request body is too large (the limit is 1 MiB)");
        else if (res.status == 404)
            message = QStringLiteral("Not found");
        else if (res.status >= 500)
            message = QStringLiteral("Internal server error");
        res.set_content(jsonText(failure(message)), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    m_server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        writeJson(res, 500, failure(QStringLiteral("Internal server error")));
    });

    const std::string h = host.toStdString();
    int bound = port;
    if (port == 0)
        bound = m_server->bind_to_any_port(h);
    else if (!m_server->bind_to_port(h, port))
        bound = -1;
    if (bound <= 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(host).arg(port);
        return 0;
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return bound;
}

void HttpFrontend::serve(const void *rawRequest, void *rawResponse)
{
    const auto &req = *static_cast<const httplib::Request *>(rawRequest);
    auto &res = *static_cast<httplib::Response *>(rawResponse);

    ApiRequest request;
    request.method = QString::fromStdString(req.method == "HEAD" ? std::string("GET") : req.method);
    request.path = QString::fromStdString(req.path);
    for (const auto &[key, value] : req.params) {
        const QString k = QString::fromStdString(key);
        if (!request.query.contains(k))
            request.query.insert(k, QString::fromStdString(value));
    }
    request.authorization = QString::fromStdString(req.get_header_value("Authorization"));
    request.hasCookie = req.has_header("Cookie");
    request.body = QByteArray::fromStdString(req.body);

    if (const auto fault = m_faults.find(request.path)) {
        if (fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault->status < 200 || fault->status > 299) {
            QJsonObject body = failure(FaultRules::messageFor(fault->status));
            if (fault->status == 429)
                body.insert(QStringLiteral("retry_after"), 30);
            qCInfo(lcHttp).noquote() << request.method << request.path << fault->status << "(forced)";
            writeJson(res, fault->status, body);
            return;
        }
    }

    if (m_stopping) {
        writeJson(res, 503, failure(QStringLiteral("The service is shutting down")));
        return;
    }
    ApiResponse response;
    QMetaObject::invokeMethod(
        m_context, [&] { response = m_handler(std::move(request)); }, Qt::BlockingQueuedConnection);
    if (response.html) {
        res.status = response.status;
        // The pages are ours and static: nothing runs, nothing is fetched,
        // and no address (an activation link's token) leaks to another site.
        res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_content(response.html->toStdString(), "text/html; charset=utf-8");
        return;
    }
    if (response.raw) {
        res.status = response.status;
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        res.set_content(response.raw->toStdString(), response.contentType.toStdString());
        return;
    }
    writeJson(res, response.status, response.body);
}

void HttpFrontend::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    // The workers may be waiting for this thread to run their requests, so it
    // keeps its event loop turning until the server has shut down.
    QEventLoop loop;
    std::thread stopper([this, &loop] {
        m_server->stop();
        m_thread.join();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    stopper.join();
}

} // namespace selu::devbackend
