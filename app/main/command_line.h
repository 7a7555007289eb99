#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

namespace selu {
class StateContainer;
}

namespace selu::app {

// The command line of the running app:
//   seluvpn status | connect [SERVER] | disconnect | servers   [--json]
// Each command is one request over the account's instance socket to the copy
// that runs (started in the tray when none does), which answers it with the
// same controller calls as the screens. Exit status: 0 done, 1 refused (one
// line says why), 2 usage.

// The running copy's side: answers {"command":"cli","verb":V,"server":S}.
QCoro::Task<QJsonObject> answerCommand(QJsonObject request, StateContainer &container);

// The terminal's side. `arguments` as the process got them (the first is the
// program). Nothing when they name no command (the app itself starts);
// otherwise the exit status, after printing to `out` or `err`. When nobody
// answers on `socketPath`, `startApp` is called once (it starts the app in
// the tray and says whether that worked) and the request is sent again.
std::optional<int> runCommandLine(const QStringList &arguments, const QString &socketPath,
                                  const std::function<bool()> &startApp, QTextStream &out, QTextStream &err);

// The same for a program's main(), before any application object exists:
// the account's socket, the program itself started in the tray, the
// process's standard output and error.
std::optional<int> commandLineMain(int argc, char **argv);

} // namespace selu::app
