#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace selu {

// Makes sure only one copy of the app runs: the first copy holds a TCP port
// on the loopback address for the life of the process; a second copy cannot
// bind it and knows to step aside. The socket never accepts a connection.
class SingleInstanceGuard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstanceGuard)
public:
    static constexpr quint16 kPort = 47615;

    explicit SingleInstanceGuard(quint16 port = kPort, QObject *parent = nullptr);

    // Binds 127.0.0.1:port. False when the port is held (by another copy of
    // the app or by any other program).
    bool acquire();
    [[nodiscard]] bool isHeld() const { return m_server.isListening(); }
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    quint16 m_port;
    QTcpServer m_server;
};

} // namespace selu
