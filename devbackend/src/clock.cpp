#include "clock.h"

#include <QDateTime>

namespace selu::devbackend {

qint64 Clock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_offsetMs.load();
}

} // namespace selu::devbackend
