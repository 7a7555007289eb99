#include "token_screens.h"

#include "token_activation_controller.h"

namespace selu {

std::unique_ptr<TokenScreens> TokenScreens::create(StateContainer &)
{
    return std::make_unique<TokenScreens>();
}

void TokenScreens::add(TokenActivationController *screen)
{
    m_screens.removeAll(QPointer<TokenActivationController>());
    if (screen && !m_screens.contains(screen))
        m_screens.append(screen);
}

TokenActivationController *TokenScreens::newestFor(const QString &routePath) const
{
    for (auto it = m_screens.crbegin(); it != m_screens.crend(); ++it) {
        if (*it && (*it)->routePath() == routePath)
            return it->data();
    }
    return nullptr;
}

} // namespace selu
