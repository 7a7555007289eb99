/*
 * Runs the loading, value and error cycle that async cells share: invalidate() numbers and starts
 * a computation, and a settle call ends it, waking whoever awaits settled().
 */
#include "cells.h"

#include "core/platform/signal_wait.h"

namespace selu {

QString describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString AsyncCellBase::errorText() const
{
    return m_error ? describeException(m_error) : QString();
}

void AsyncCellBase::invalidate()
{
    // Numbered before the signal: if a slot invalidates again, this number is already stale and
    // accept() refuses its result.
    const quint64 generation = ++m_generation;
    m_loading = true;
    Q_EMIT changed();
    // Fire and forget: computeInto catches everything and checks its generation.
    (void)computeInto(generation);
}

void AsyncCellBase::watch(Cell *other)
{
    connect(other, &Cell::changed, this, &AsyncCellBase::invalidate);
}

void AsyncCellBase::settleWithError(std::exception_ptr error)
{
    m_loading = false;
    m_error = std::move(error);
    Q_EMIT changed();
}

void AsyncCellBase::settleWithValue()
{
    m_loading = false;
    // invalidate() leaves an earlier failure readable while reloading; success clears it here.
    m_error = nullptr;
    Q_EMIT changed();
}

QCoro::Task<void> AsyncCellBase::settled()
{
    QPointer<AsyncCellBase> self(this);
    // changed() also fires when loading starts, so every wake-up tests again, self first.
    while (self && m_loading)
        co_await nextEmission(static_cast<Cell *>(this), &Cell::changed);
}

} // namespace selu
