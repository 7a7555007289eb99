#pragma once

#include "auth_screen_controller.h"

namespace selu {

// The sign-up success screen: shows the access token the backend issued (if
// any) for copying, and on continuing has the account state restore itself
// from the stored bearer token before going home. Parameter: "accessToken".
class VerificationSuccessController : public selu::AuthScreenController {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(VerificationSuccessController)
    // Empty when none was given.
    Q_PROPERTY(QString accessToken READ accessToken NOTIFY paramsChanged)
public:
    explicit VerificationSuccessController(QObject *parent = nullptr);

    [[nodiscard]] QString accessToken() const { return param("accessToken").value_or(QString()); }

    Q_INVOKABLE void copyToken();
    // "Continue" and the back control.
    Q_INVOKABLE void continueToHome();
};

} // namespace selu
