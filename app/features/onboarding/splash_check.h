#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The splash screen's start-up decision: a first start goes to the
// onboarding; a later one waits until the account state has loaded (whatever
// its outcome) and goes home. Nothing happens once the splash is gone.
class SplashCheck : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(SplashCheck)
    // "", then "/onboarding" or "/" once decided.
    Q_PROPERTY(QString destination READ destination NOTIFY destinationChanged)
public:
    explicit SplashCheck(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    [[nodiscard]] const QString &destination() const noexcept { return m_destination; }

    // Decides and navigates; runs once.
    QCoro::Task<void> run(StateContainer &container);

Q_SIGNALS:
    void destinationChanged();

private:
    QString m_destination;
    bool m_started = false;
};

} // namespace selu
