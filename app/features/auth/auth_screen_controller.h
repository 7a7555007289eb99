#pragma once

#include "core/providers/container_bound.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <optional>

namespace selu {

class Router;
class StateContainer;

// What the account screens' controllers share: the state container of the
// engine that made them, the route's parameters, the snack bar requests,
// web links and the clipboard, and the notion of the screen being closed.
//
// A screen calls close() when its page leaves the stack; from then on a
// result that arrives is dropped (check `stillShown` after every co_await,
// which also covers the controller being destroyed) and timers stop.
class AuthScreenController : public selu::ContainerBound {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(AuthScreenController)
    // The route's checked parameters; a key that is absent is "not given".
    Q_PROPERTY(QVariantMap params READ params WRITE setParams NOTIFY paramsChanged)
public:
    static constexpr int kSnackMs = 4000;
    static constexpr int kCopiedSnackMs = 2000;

    explicit AuthScreenController(QObject *parent = nullptr);
    ~AuthScreenController() override;

    // The page left the stack.
    Q_INVOKABLE void close();
    [[nodiscard]] bool isOpen() const noexcept { return isAttached() && !m_closed; }

    [[nodiscard]] const QVariantMap &params() const noexcept { return m_params; }
    void setParams(const QVariantMap &params);

Q_SIGNALS:
    void paramsChanged();
    // A short message for the screen's snack bar.
    void snackRequested(const QString &message, int durationMs);

protected:
    // After close(), once.
    virtual void onClosed() {}

    // True when `self` still lives and its screen is still shown.
    template<typename T>
    [[nodiscard]] static bool stillShown(const QPointer<T> &self)
    {
        return self && self->isOpen();
    }

    // A text parameter, or nothing when it was not given.
    [[nodiscard]] std::optional<QString> param(const char *key) const;
    // Only once attached (isOpen()).
    [[nodiscard]] StateContainer &container() const { return *ContainerBound::container(); }
    [[nodiscard]] Router &router() const;
    void showSnack(const QString &message, int durationMs = kSnackMs);
    // In the browser, with the launcher's one retry; a failure is silent.
    void openWebPage(const QString &address);
    // The success screens' copy button: the token to the clipboard, and a
    // short note that it went there. Nothing without a token.
    void copyAccessToken(const QString &token);
    // A request that failed, in the snack bar: the account service's own
    // message, else `prefix` followed by the failure's text. Without a prefix
    // only the account service's messages show. Failures that are not the
    // account service's own also get the diagnostic line `context` + text.
    void showFailure(std::exception_ptr failure, const char *context, const std::optional<QString> &prefix);

private:
    QVariantMap m_params;
    bool m_closed = false;
};

} // namespace selu
