#include "single_instance_guard.h"

namespace selu {

SingleInstanceGuard::SingleInstanceGuard(quint16 port, QObject *parent)
    : QObject(parent)
    , m_port(port)
{
}

bool SingleInstanceGuard::acquire()
{
    if (m_server.isListening())
        return true;
    // No address reuse: a port still held by a running copy must fail the bind.
    if (!m_server.listen(QHostAddress::LocalHost, m_port))
        return false;
    m_server.pauseAccepting();
    return true;
}

} // namespace selu
