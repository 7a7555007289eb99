#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <concepts>
#include <exception>
#include <functional>
#include <optional>

namespace selu {

// Base of every cell: one change signal that watchers and QML connect to.
class Cell : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

// A current value and a change signal. Setting an equal value is silent.
template<typename T>
class ValueCell final : public Cell {
public:
    explicit ValueCell(T initial = T{}, QObject *parent = nullptr)
        : Cell(parent)
        , m_value(std::move(initial))
    {
    }
    [[nodiscard]] const T &get() const noexcept { return m_value; }
    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (value == m_value)
                return;
        }
        m_value = std::move(value);
        Q_EMIT changed();
    }

private:
    T m_value;
};

// The text of a caught failure, for logs and error cells.
[[nodiscard]] QString describeException(std::exception_ptr error);

// Loading / value / error, recomputed on invalidate() and whenever a watched
// cell changes. The last value stays readable while a recompute runs or after
// it fails, and a recompute that was superseded never overwrites a newer one.
class AsyncCellBase : public selu::Cell {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    using Cell::Cell;

    [[nodiscard]] bool isLoading() const noexcept { return m_loading; }
    [[nodiscard]] virtual bool hasValue() const = 0;
    [[nodiscard]] bool hasError() const noexcept { return static_cast<bool>(m_error); }
    [[nodiscard]] std::exception_ptr error() const noexcept { return m_error; }
    [[nodiscard]] QString errorText() const;

    // Starts a fresh computation; any computation still running is superseded.
    Q_INVOKABLE void invalidate();
    // Recompute whenever `other` changes.
    void watch(Cell *other);

protected:
    virtual QCoro::Task<void> computeInto(quint64 generation) = 0;
    // Called by the typed cell when its computation ends; false when superseded.
    bool accept(quint64 generation) const noexcept { return generation == m_generation; }
    void settleWithError(std::exception_ptr error);
    void settleWithValue();
    // Drops the result of any running computation.
    void supersede() noexcept { ++m_generation; }

    // Waits until no computation is running.
    QCoro::Task<void> settled();

private:
    quint64 m_generation = 0;
    bool m_loading = false;
    std::exception_ptr m_error;
};

template<typename T>
class AsyncCell final : public AsyncCellBase {
public:
    // `compute` must return a task that does not depend on the lifetime of the
    // std::function itself (call a member coroutine; don't capture into a
    // coroutine lambda).
    using Compute = std::function<QCoro::Task<T>()>;

    explicit AsyncCell(Compute compute, QObject *parent = nullptr)
        : AsyncCellBase(parent)
        , m_compute(std::move(compute))
    {
        invalidate();
    }

    [[nodiscard]] bool hasValue() const override { return m_value.has_value(); }
    // The last value that was computed, if any.
    [[nodiscard]] const std::optional<T> &value() const noexcept { return m_value; }

    // The value once the running computation (if any) has settled; throws its error.
    QCoro::Task<T> future()
    {
        QPointer<AsyncCell> self(this);
        co_await settled();
        if (!self)
            throw std::runtime_error("cell destroyed while awaited");
        if (hasError() && !isLoading())
            std::rethrow_exception(error());
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would empty the cell.
        T result = *m_value;
        co_return result;
    }

    // Replaces the value directly (an optimistic update); supersedes any computation.
    void setValue(T value)
    {
        supersede();
        m_value = std::move(value);
        settleWithValue();
    }

protected:
    QCoro::Task<void> computeInto(quint64 generation) override
    {
        QPointer<AsyncCell> self(this);
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            auto task = m_compute();
            result = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !accept(generation))
            co_return;
        if (failure) {
            settleWithError(failure);
        } else {
            m_value = std::move(result);
            settleWithValue();
        }
    }

private:
    Compute m_compute;
    std::optional<T> m_value;
};

// Recomputed synchronously from the cells it watches.
template<typename T>
class DerivedCell final : public Cell {
public:
    using Compute = std::function<T()>;
    DerivedCell(Compute compute, std::initializer_list<Cell *> watched, QObject *parent = nullptr)
        : Cell(parent)
        , m_compute(std::move(compute))
        , m_value(m_compute())
    {
        for (Cell *c : watched)
            QObject::connect(c, &Cell::changed, this, [this] { recompute(); });
    }
    [[nodiscard]] const T &get() const noexcept { return m_value; }
    void recompute()
    {
        T next = m_compute();
        if constexpr (std::equality_comparable<T>) {
            if (next == m_value)
                return;
        }
        m_value = std::move(next);
        Q_EMIT changed();
    }

private:
    Compute m_compute;
    T m_value;
};

} // namespace selu
