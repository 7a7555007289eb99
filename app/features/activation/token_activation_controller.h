#pragma once

#include "core/providers/container_bound.h"
#include "device_limit_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace selu {

class StateContainer;

// The logic of the two token screens (token access and activation): the
// token field and its check, the activation with the account state, the
// device-limit dialog, QR scanning and tokens that arrive by link.
//
// A token arriving by link reaches a screen only through takeLinkToken(),
// which the app root calls when this screen is the one on top (see
// TokenScreens), so that a link is never acted on twice.
class TokenActivationController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(TokenActivationController)
    // The route of the screen it serves: "/token-access" or "/activation".
    Q_PROPERTY(QString routePath READ routePath WRITE setRoutePath NOTIFY routePathChanged)
    // A token to start with (the route's "token"); the field holds it upper-cased.
    Q_PROPERTY(QString initialToken READ initialToken WRITE setInitialToken NOTIFY initialTokenChanged)
    // The token field's text.
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    // The field check's message, shown under the field; empty when it passed.
    Q_PROPERTY(QString fieldError READ fieldError NOTIFY fieldErrorChanged)
    // An activation failure, shown in the error box.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool activating READ activating NOTIFY activatingChanged)
    // The QR scanner replaces the screen while this is true.
    Q_PROPERTY(bool scanning READ scanning WRITE setScanning NOTIFY scanningChanged)
    Q_PROPERTY(selu::DeviceLimitController *deviceLimit READ deviceLimit CONSTANT)
    Q_PROPERTY(QUrl buyTokenUrl READ buyTokenUrl CONSTANT)
    Q_PROPERTY(QUrl termsUrl READ termsUrl CONSTANT)
    Q_PROPERTY(QUrl privacyUrl READ privacyUrl CONSTANT)
    Q_PROPERTY(QUrl registerUrl READ registerUrl CONSTANT)
public:
    explicit TokenActivationController(QObject *parent = nullptr);
    ~TokenActivationController() override;

    [[nodiscard]] const QString &routePath() const noexcept { return m_routePath; }
    void setRoutePath(const QString &path);
    [[nodiscard]] const QString &initialToken() const noexcept { return m_initialToken; }
    void setInitialToken(const QString &token);
    [[nodiscard]] const QString &token() const noexcept { return m_token; }
    void setToken(const QString &token);
    [[nodiscard]] const QString &fieldError() const noexcept { return m_fieldError; }
    [[nodiscard]] const QString &errorText() const noexcept { return m_errorText; }
    [[nodiscard]] bool activating() const noexcept { return m_activating; }
    [[nodiscard]] bool scanning() const noexcept { return m_scanning; }
    void setScanning(bool scanning);
    [[nodiscard]] DeviceLimitController *deviceLimit() const noexcept { return m_deviceLimit; }

    [[nodiscard]] static QUrl buyTokenUrl();
    [[nodiscard]] static QUrl termsUrl();
    [[nodiscard]] static QUrl privacyUrl();
    [[nodiscard]] static QUrl registerUrl();

    // The only way an activation starts. Controls pass nothing; the
    // device-limit dialog's removal passes true to skip the field check.
    // Ignored while an activation is in flight.
    Q_INVOKABLE void activate(bool skipValidation = false);
    // A token from the scanner: fills the field and ends scanning; nothing is activated.
    Q_INVOKABLE void takeScannedToken(const QString &token);
    // A token from a link, while this screen is on top: fills the field
    // upper-cased and, when it is token-like, activates at once, or as soon
    // as an activation in flight has failed. When that activation succeeds
    // instead, the linked token goes back to the app root, which offers the
    // now signed-in user to switch to it.
    Q_INVOKABLE void takeLinkToken(const QString &token);
    // Opens a web page in the browser; false when nothing could open it.
    Q_INVOKABLE bool openLink(const QUrl &url);

    // The activation itself, exposed for tests. It sends `token`, or the
    // field's text when none is given.
    QCoro::Task<void> runActivation(bool skipValidation, std::optional<QString> token = std::nullopt);

    // The texts that send the user to the device-limit dialog.
    [[nodiscard]] static bool isDeviceLimitMessage(const QString &message);

Q_SIGNALS:
    void routePathChanged();
    void initialTokenChanged();
    void tokenChanged();
    void fieldErrorChanged();
    void errorTextChanged();
    void activatingChanged();
    void scanningChanged();

private:
    void attached(StateContainer &container) override;

    void setFieldError(const QString &text);
    void setErrorText(const QString &text);
    void setActivating(bool activating);

    DeviceLimitController *m_deviceLimit = nullptr;
    QString m_routePath;
    QString m_initialToken;
    QString m_token;
    QString m_fieldError;
    QString m_errorText;
    bool m_activating = false;
    // The token a link brought while an activation was in flight; empty when none.
    QString m_waitingLink;
    bool m_scanning = false;
};

} // namespace selu
