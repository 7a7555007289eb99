#pragma once

#include "channel_value.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

Q_DECLARE_LOGGING_CATEGORY(lcRuntime)

namespace selu::runtime {

class MessageLink;

// The handler answered the call with an error (code, message, details).
class PlatformError final : public std::runtime_error {
public:
    PlatformError(QString code, QString message, QVariant details = {});
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const QVariant &details() const noexcept { return m_details; }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
};

// Nobody serves this channel, or its handler does not implement the method.
class MissingHandlerError final : public std::runtime_error {
public:
    MissingHandlerError(QString channel, QString method);
    [[nodiscard]] const QString &channel() const noexcept { return m_channel; }
    [[nodiscard]] const QString &method() const noexcept { return m_method; }

private:
    QString m_channel;
    QString m_method;
};

struct MethodCall {
    QString method;
    QVariant arguments;
};

namespace detail {
struct PendingAnswer;
}

// The handler's one way to answer a call. Copies share one answer; the first
// answer wins and any later one is logged as a programming error and dropped.
// It may be used from any thread: the caller always receives the answer on the
// thread that made the call. A call whose every copy is dropped unanswered is
// answered with the error "NO_ANSWER" so the caller never waits forever.
class MethodResult final {
public:
    void success(const QVariant &value = {}) const;
    void error(const QString &code, const QString &message, const QVariant &details = {}) const;
    void notImplemented() const;
    [[nodiscard]] bool isAnswered() const;

private:
    friend class MessageLink;
    explicit MethodResult(std::shared_ptr<detail::PendingAnswer> state);
    std::shared_ptr<detail::PendingAnswer> m_state;
};

using MethodCallHandler = std::function<void(const MethodCall &, const MethodResult &)>;

// A named channel on a message link: the host installs a handler, App invokes.
class MethodChannel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MethodChannel)
public:
    MethodChannel(QString name, MessageLink *link, QObject *parent = nullptr);
    ~MethodChannel() override;

    [[nodiscard]] const QString &name() const noexcept { return m_name; }

    // Replaces any handler installed before; an empty function removes it.
    void setMethodCallHandler(MethodCallHandler handler);

    // The answer's value, or throws PlatformError, MissingHandlerError, or
    // ChannelValueError when `arguments` is outside the channel vocabulary.
    QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {});

private:
    QString m_name;
    QPointer<MessageLink> m_link;
    bool m_ownsHandler = false;
};

} // namespace selu::runtime
