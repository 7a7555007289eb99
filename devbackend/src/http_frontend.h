#pragma once

#include "faults.h"
#include "router.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace selu::devbackend {

// Our thin layer over the HTTP library: it owns the listening server and its
// worker threads, refuses bodies over 1 MiB, applies forced faults, and hands
// every other request to one handler on the thread of `context` (the main
// thread), one at a time, so the backend itself needs no locks.
class HttpFrontend final {
public:
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    using Handler = std::function<ApiResponse(ApiRequest)>;

    HttpFrontend(QObject *context, Handler handler, FaultRules faults);
    ~HttpFrontend();
    HttpFrontend(const HttpFrontend &) = delete;
    HttpFrontend &operator=(const HttpFrontend &) = delete;

    // Plain HTTP when `certFile` is empty. Returns the bound port, or 0 with
    // `error` set. Port 0 picks a free one.
    int start(const QString &host, int port, const QString &certFile, const QString &keyFile, QString *error);

    // Stops listening and waits for the workers while the caller's thread
    // keeps serving the requests already handed over.
    void stop();

private:
    void serve(const void *request, void *response);

    QObject *m_context;
    Handler m_handler;
    FaultRules m_faults;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
};

} // namespace selu::devbackend
