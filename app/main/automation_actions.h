#pragma once

namespace selu {
class AutomationServer;
class StateContainer;
} // namespace selu

namespace selu::app {

// Steps the end-to-end tests take through the app's own services while the
// screens for them do not exist yet:
//   {"cmd":"activateToken","token":T} -> {"ok":true} once signed in with the
//   access token T (then home, as the activation screen would leave), or
//   {"ok":false,"error":TEXT} with the auth service's failure.
void addAutomationActions(AutomationServer &server, StateContainer &container);

} // namespace selu::app
