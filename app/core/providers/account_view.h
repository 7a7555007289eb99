#pragma once

#include "cells.h"

#include <memory>
#include <optional>

namespace selu {

class StateContainer;

// The little the connection core reads of the account state: whether someone
// is signed in, who, their free-session cap and whether ads (and so the
// session cap) apply. It changes (Cell::changed) whenever the account state's
// readable value changes, so catalogue and favourites follow sign-in and
// sign-out by themselves.
class AccountView : public Cell {
    Q_OBJECT
public:
    using Cell::Cell;
    static std::unique_ptr<AccountView> create(StateContainer &container);

    // The current value is present and says signed in (account or access token);
    // signed out, still loading or failed all read as anonymous.
    [[nodiscard]] virtual bool isSignedIn() const = 0;
    [[nodiscard]] virtual std::optional<qint64> userId() const = 0;
    // The free-session length the sign-in's entitlement gave, if any.
    [[nodiscard]] virtual std::optional<qint64> sessionCapMinutes() const = 0;
    // The plan tier is free.
    [[nodiscard]] virtual bool showAds() const = 0;

Q_SIGNALS:
    void showAdsChanged();
};

} // namespace selu
