#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QTimer>

namespace selu {

// Waits for the next emission of `signal` by `sender`.
//
// Awaiting a signal directly with QCoro resumes through one queued call per
// emission: two emissions before the first resumption would resume the frame
// a second time, after it may have finished. Here the wake-up timer belongs to
// this wait; further emissions only restart it, and whatever is still queued
// dies with it.
template<typename Sender, typename Signal>
QCoro::Task<void> nextEmission(Sender *sender, Signal signal)
{
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(sender, signal, &wake, [&wake] { wake.start(0); });
    co_await qCoro(&wake, &QTimer::timeout);
}

} // namespace selu
