#pragma once

// Backend answers that the account screens' unit and screen tests share.

#include <QByteArray>

namespace selu::test {

// A sign-in that succeeds: a bearer token, the user and a premium plan.
inline const QByteArray kSignedIn = R"({"success":true,"bearer_token":"bearer-login","user":{"id":5,"name":"Ann",)"
                                    R"("email":"ann@example.com"},"entitlement":{"plan":"premium","max_devices":4}})";
// A sign-up code the backend accepts: the user, a bearer token and the account's access token.
inline const QByteArray kVerified = R"({"user":{"id":5,"name":"Ann","email":"ann@example.com"},)"
                                    R"("bearer_token":"bearer-otp","access_token":"SELU-AAAA-BBBB-CCCC"})";

} // namespace selu::test
