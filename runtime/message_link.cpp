#include "message_link.h"

#include <QCoroSignal>
#include <QMutex>
#include <QMutexLocker>

namespace selu::runtime {

namespace {

enum class AnswerKind { Success, Error, NotImplemented };

struct Outcome {
    AnswerKind kind = AnswerKind::Success;
    QVariant value;
    QString code;
    QString message;
    QVariant details;
};

// Lives on the caller's thread; receives the one outcome and wakes the caller.
class AnswerSink final : public QObject {
    Q_OBJECT
public:
    Outcome outcome;
    bool done = false;

    void deliver(Outcome o)
    {
        outcome = std::move(o);
        done = true;
        Q_EMIT answered();
    }

Q_SIGNALS:
    void answered();
};

} // namespace

namespace detail {

struct PendingAnswer {
    QString channel;
    QString method;
    QPointer<AnswerSink> sink;
    QMutex mutex;
    bool answered = false;

    // Returns false (and logs) when the call was already answered.
    bool post(Outcome outcome)
    {
        {
            QMutexLocker lock(&mutex);
            if (answered) {
                qCCritical(lcRuntime).noquote()
                    << "MessageLink: second answer to" << channel + QLatin1Char('/') + method << "dropped";
                return false;
            }
            answered = true;
        }
        // Always queued, even from the caller's own thread, so the caller is
        // already waiting when the answer arrives and receives it on its thread.
        QPointer<AnswerSink> target = sink;
        if (target) {
            QMetaObject::invokeMethod(
                target.data(),
                [target, outcome = std::move(outcome)]() mutable {
                    if (target)
                        target->deliver(std::move(outcome));
                },
                Qt::QueuedConnection);
        }
        return true;
    }

    ~PendingAnswer()
    {
        bool unanswered = false;
        {
            QMutexLocker lock(&mutex);
            unanswered = !answered;
        }
        if (unanswered) {
            qCCritical(lcRuntime).noquote()
                << "MessageLink: handler dropped" << channel + QLatin1Char('/') + method << "without answering";
            post({AnswerKind::Error, {}, QStringLiteral("NO_ANSWER"),
                  QStringLiteral("The handler finished without answering"), {}});
        }
    }
};

} // namespace detail

MethodResult::MethodResult(std::shared_ptr<detail::PendingAnswer> state)
    : m_state(std::move(state))
{
}

void MethodResult::success(const QVariant &value) const
{
    QVariant normalized;
    try {
        normalized = normalizeChannelValue(value, QStringLiteral("answer"));
    } catch (const ChannelValueError &e) {
        qCCritical(lcRuntime).noquote() << "MessageLink: refused answer:" << e.what();
        m_state->post({AnswerKind::Error, {}, QStringLiteral("INVALID_ANSWER"), QString::fromUtf8(e.what()), {}});
        return;
    }
    m_state->post({AnswerKind::Success, std::move(normalized), {}, {}, {}});
}

void MethodResult::error(const QString &code, const QString &message, const QVariant &details) const
{
    QVariant normalized;
    try {
        normalized = normalizeChannelValue(details, QStringLiteral("details"));
    } catch (const ChannelValueError &e) {
        qCWarning(lcRuntime).noquote() << "MessageLink: error details dropped:" << e.what();
    }
    m_state->post({AnswerKind::Error, {}, code, message, std::move(normalized)});
}

void MethodResult::notImplemented() const
{
    m_state->post({AnswerKind::NotImplemented, {}, {}, {}, {}});
}

bool MethodResult::isAnswered() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->answered;
}

MessageLink::MessageLink(QObject *parent)
    : QObject(parent)
{
}

MessageLink::~MessageLink() = default;

void MessageLink::setHandler(const QString &channel, MethodCallHandler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

bool MessageLink::hasHandler(const QString &channel) const
{
    return m_handlers.contains(channel);
}

QCoro::Task<QVariant> MessageLink::invoke(QString channel, QString method, QVariant arguments)
{
    const QVariant args = normalizeChannelValue(arguments, QStringLiteral("arguments of ") + method);
    const auto handler = m_handlers.value(channel);
    if (!handler)
        throw MissingHandlerError(channel, method);

    AnswerSink sink;
    {
        auto state = std::make_shared<detail::PendingAnswer>();
        state->channel = channel;
        state->method = method;
        state->sink = &sink;
        const MethodResult result(state);
        try {
            handler(MethodCall{method, args}, result);
        } catch (const std::exception &e) {
            qCCritical(lcRuntime).noquote() << "MessageLink: handler of" << channel << "threw:" << e.what();
            result.error(QStringLiteral("HANDLER_FAILED"), QString::fromUtf8(e.what()));
        }
    }

    if (!sink.done)
        co_await qCoro(&sink, &AnswerSink::answered);

    switch (sink.outcome.kind) {
    case AnswerKind::Success:
        co_return sink.outcome.value;
    case AnswerKind::NotImplemented:
        throw MissingHandlerError(channel, method);
    case AnswerKind::Error:
        break;
    }
    throw PlatformError(sink.outcome.code, sink.outcome.message, sink.outcome.details);
}

} // namespace selu::runtime

#include "message_link.moc"
