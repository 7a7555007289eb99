#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace selu {

class StateContainer;
class TokenActivationController;

// The token screens that are alive now. A token that arrives by link goes to
// exactly one place: the token screen the router shows on top takes it, and
// only when there is none does the app root act (offer a switch, or open the
// token access screen). This is where the app root looks for that screen.
class TokenScreens final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TokenScreens)
public:
    using QObject::QObject;
    static std::unique_ptr<TokenScreens> create(StateContainer &container);

    // A screen registers once it knows its container; it leaves by dying.
    void add(TokenActivationController *screen);
    // The newest live screen serving `routePath`: with the same route twice on
    // the stack, the upper page was made last.
    [[nodiscard]] TokenActivationController *newestFor(const QString &routePath) const;

private:
    QList<QPointer<TokenActivationController>> m_screens;
};

} // namespace selu
