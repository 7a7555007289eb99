#pragma once

namespace selu {
class AutomationServer;
class StateContainer;
} // namespace selu

namespace selu::app {

// Steps the end-to-end tests take that no screen offers:
//   {"cmd":"openLink","url":U} -> {"ok":true,"token":B} after handing U to
//   the app as the system would hand it a link; B says whether U carried a
//   token (then the app root or the token screen on top takes it).
void addAutomationActions(AutomationServer &server, StateContainer &container);

} // namespace selu::app
