#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace selu {

class StateContainer;

// What the window's keyboard shortcuts ask of the desktop side. Quitting is
// the tray's to do (it disconnects first); the screens only ask for it.
// Not final: QML's type registration derives from a type it can construct.
class DesktopActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(DesktopActions)
public:
    static std::unique_ptr<DesktopActions> create(StateContainer &container);
    explicit DesktopActions(QObject *parent = nullptr);
    ~DesktopActions() override;

    // Asks the app to end as the tray's "Quit" does.
    Q_INVOKABLE void requestQuit();
    // Asks for the window to go to the tray; nothing happens where no tray
    // icon can be seen, since the app could not be found again.
    Q_INVOKABLE void requestHide();

Q_SIGNALS:
    void quitRequested();
    void hideRequested();
};

} // namespace selu
