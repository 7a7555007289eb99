#pragma once

#include "core/providers/container_bound.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The splash screen's start-up decision: a first start goes to the
// onboarding; a later one waits until the account state has loaded (whatever
// its outcome) and goes home. Nothing happens once the splash is gone.
class SplashCheck : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(SplashCheck)
    // "", then "/onboarding" or "/" once decided.
    Q_PROPERTY(QString destination READ destination NOTIFY destinationChanged)
public:
    explicit SplashCheck(QObject *parent = nullptr);

    [[nodiscard]] const QString &destination() const noexcept { return m_destination; }

    // Decides and navigates; runs once.
    QCoro::Task<void> run(StateContainer &container);

Q_SIGNALS:
    void destinationChanged();

private:
    // Starts the decision once the screen is bound.
    void attached(StateContainer &container) override;

    QString m_destination;
    bool m_started = false;
};

} // namespace selu
