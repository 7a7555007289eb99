#pragma once

#include "method_channel.h"

#include <QHash>
#include <QObject>

namespace selu::runtime {

// The link between App and the host: channel names mapped to their handlers.
// It lives on the main thread; calls are made there and answers return there.
class MessageLink final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageLink)
public:
    explicit MessageLink(QObject *parent = nullptr);
    ~MessageLink() override;

    void setHandler(const QString &channel, MethodCallHandler handler);
    [[nodiscard]] bool hasHandler(const QString &channel) const;

    QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant arguments);

private:
    QHash<QString, MethodCallHandler> m_handlers;
};

} // namespace selu::runtime
