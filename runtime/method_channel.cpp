#include "method_channel.h"

#include "message_link.h"

Q_LOGGING_CATEGORY(lcRuntime, "selu.runtime")

namespace selu::runtime {

PlatformError::PlatformError(QString code, QString message, QVariant details)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString())
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

MissingHandlerError::MissingHandlerError(QString channel, QString method)
    : std::runtime_error(
          QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel).toStdString())
    , m_channel(std::move(channel))
    , m_method(std::move(method))
{
}

MethodChannel::MethodChannel(QString name, MessageLink *link, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_link(link)
{
}

MethodChannel::~MethodChannel()
{
    if (m_ownsHandler && m_link)
        m_link->setHandler(m_name, {});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!m_link)
        return;
    m_ownsHandler = static_cast<bool>(handler);
    m_link->setHandler(m_name, std::move(handler));
}

QCoro::Task<QVariant> MethodChannel::invoke(QString method, QVariant arguments)
{
    if (!m_link)
        throw MissingHandlerError(m_name, method);
    co_return co_await m_link->invoke(m_name, std::move(method), std::move(arguments));
}

} // namespace selu::runtime
