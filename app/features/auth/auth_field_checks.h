#pragma once

#include <QString>

namespace selu::AuthFieldChecks {

// Each check gives the message to show under its field, or an empty text when
// the field passes. Only the form is checked: the backend decides the rest.

// Sign-up and recovery: an e-mail of only spaces is not empty, so it fails on "@".
[[nodiscard]] QString signUpEmail(const QString &email);
// At least six characters (code points, as the user counts them).
[[nodiscard]] QString signUpPassword(const QString &password);
// Sign-in trims before its empty check; a password of any length is sent.
[[nodiscard]] QString signInEmail(const QString &email);
[[nodiscard]] QString signInPassword(const QString &password);
[[nodiscard]] QString recoveryEmail(const QString &email);

} // namespace selu::AuthFieldChecks
