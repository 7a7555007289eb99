/*
 * Turns the calls QML makes into signals; the object acts on nothing itself, so a request has no
 * effect until something listens.
 */
#include "desktop_actions.h"

namespace selu {

std::unique_ptr<DesktopActions> DesktopActions::create(StateContainer &)
{
    return std::make_unique<DesktopActions>();
}

DesktopActions::DesktopActions(QObject *parent)
    : QObject(parent)
{
}

DesktopActions::~DesktopActions() = default;

void DesktopActions::requestQuit()
{
    Q_EMIT quitRequested();
}

void DesktopActions::requestHide()
{
    Q_EMIT hideRequested();
}

} // namespace selu
