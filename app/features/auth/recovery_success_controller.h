#pragma once

#include "auth_screen_controller.h"

namespace selu {

// The recovery success screen: the recovered token to copy or to take to the
// token screen, and the account's details. Recovery signs nobody in.
// Parameters: "accessToken", "name", "email", "phone".
class RecoverySuccessController : public selu::AuthScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(RecoverySuccessController)
    // Each empty when not given.
    Q_PROPERTY(QString accessToken READ accessToken NOTIFY paramsChanged)
    Q_PROPERTY(QString name READ name NOTIFY paramsChanged)
    Q_PROPERTY(QString email READ email NOTIFY paramsChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY paramsChanged)
public:
    explicit RecoverySuccessController(QObject *parent = nullptr);

    [[nodiscard]] QString accessToken() const { return param("accessToken").value_or(QString()); }
    [[nodiscard]] QString name() const { return param("name").value_or(QString()); }
    [[nodiscard]] QString email() const { return param("email").value_or(QString()); }
    [[nodiscard]] QString phone() const { return param("phone").value_or(QString()); }

    Q_INVOKABLE void copyToken();
    // "Sign In with Token": the token screen, its field filled with the token.
    Q_INVOKABLE void signInWithToken();
    Q_INVOKABLE void backToWelcome();
};

} // namespace selu
