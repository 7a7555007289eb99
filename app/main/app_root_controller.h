#pragma once

#include "core/providers/container_bound.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace selu {
class StateContainer;
}

namespace selu::app {
// The app root's logic: the theme mode from the settings, and where a token
// that arrives by link goes. Exactly one place acts on each token:
//   - a token screen (token access or activation) on top of the router takes
//     it, signed in or not;
//   - otherwise, signed in: the app root offers to switch to it;
//   - otherwise, signed out: the app root opens token access with the token
//     filled in, once start-up (splash and onboarding) is over.
class AppRootController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(AppRootController)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeModeChanged)
    // A token that arrived by link while signed in and awaits the user's decision.
    Q_PROPERTY(QString pendingToken READ pendingToken NOTIFY pendingTokenChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
public:
    explicit AppRootController(QObject *parent = nullptr);
    ~AppRootController() override;

    [[nodiscard]] QString themeMode() const;
    [[nodiscard]] const QString &pendingToken() const noexcept { return m_pendingToken; }
    [[nodiscard]] bool switching() const noexcept { return m_switching; }

    // "Keep Current": forget the token; the account stays as it is.
    Q_INVOKABLE void keepCurrent();
    // "Switch Token": activate the pending token in place of the current one.
    Q_INVOKABLE void switchToken();

    // The token handler, exposed for tests.
    QCoro::Task<void> handleToken(QString token);
    // A signed-out token waiting for start-up to end; empty when none.
    [[nodiscard]] const QString &queuedToken() const noexcept { return m_queuedToken; }
    QCoro::Task<void> switchTo(QString token);

Q_SIGNALS:
    void themeModeChanged();
    void pendingTokenChanged();
    void switchingChanged();
    // The switch failed; `message` is the snack bar's text.
    void switchFailed(const QString &message);

private:
    void attached(StateContainer &container) override;
    void onToken(const QString &token);
    void setPendingToken(const QString &token);
    // Hands the token to the token screen on top; false when there is none.
    bool giveToTokenScreen(const QString &token);
    // Opens token access for the queued token once start-up is over.
    void openQueuedToken();

    QString m_pendingToken;
    QString m_queuedToken;
    bool m_switching = false;
    // A token that arrived by link while a switch ran; offered when it ends.
    QString m_tokenAfterSwitch;
};

} // namespace selu::app
