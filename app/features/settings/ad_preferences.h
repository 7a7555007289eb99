#pragma once

#include "core/providers/container_bound.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The settings screen's "Ad preferences": the free tier's answer to the ad
// consent question, and the same question asked again, so that taking
// consent back is as easy as giving it.
class AdPreferences : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(AdPreferences)
    // "Ads allowed", "Ads not allowed" or "Not answered yet".
    Q_PROPERTY(QString answer READ answer NOTIFY changed)
    // The account is on the free tier, the only one that sees ads.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    // The question is being asked.
    Q_PROPERTY(bool asking READ asking NOTIFY changed)
public:
    static inline const QString kAllowed = QStringLiteral("Ads allowed");
    static inline const QString kRefused = QStringLiteral("Ads not allowed");
    static inline const QString kUnanswered = QStringLiteral("Not answered yet");
    static inline const QString kUnavailable =
        QStringLiteral("Ad preferences cannot be reached right now. Please try again later.");

    explicit AdPreferences(QObject *parent = nullptr);
    ~AdPreferences() override;

    [[nodiscard]] QString answer() const;
    [[nodiscard]] bool available() const;
    [[nodiscard]] bool asking() const noexcept { return m_asking; }

    // Asks the consent question again; message() when it could not be asked.
    Q_INVOKABLE void change();
    QCoro::Task<void> changeAsync();

Q_SIGNALS:
    void changed();
    // A short text for the snack bar.
    void message(const QString &text);

private:
    void attached(StateContainer &container) override;

    bool m_asking = false;
};

} // namespace selu
