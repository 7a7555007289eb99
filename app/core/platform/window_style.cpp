/*
 * Lets the content reach under the title bar on macOS by sending messages to the native window
 * from plain C++; elsewhere the inset is zero and styling does nothing.
 */
#include "window_style.h"

#include <QWindow>

#ifdef Q_OS_MACOS
#include <objc/message.h>
#include <objc/runtime.h>
#endif

namespace selu {

#ifdef Q_OS_MACOS
namespace {

// One Objective-C message with a plain C signature.
template<typename R, typename... A>
R send(id target, const char *selector, A... args)
{
    // objc_msgSend has to be called through the method's exact signature, or arguments may be
    // passed wrongly.
    return reinterpret_cast<R (*)(id, SEL, A...)>(objc_msgSend)(target, sel_registerName(selector), args...);
}

constexpr long kTitleHidden = 1;                        // NSWindowTitleHidden
constexpr unsigned long kFullSizeContentView = 1UL << 15; // NSWindowStyleMaskFullSizeContentView

} // namespace

int titleBarInset()
{
    return 28;
}

void styleMainWindow(QWindow &window)
{
    auto view = reinterpret_cast<id>(window.winId());
    if (!view)
        return;
    id nsWindow = send<id>(view, "window");
    if (!nsWindow)
        return;
    send<void, BOOL>(nsWindow, "setTitlebarAppearsTransparent:", YES);
    send<void, long>(nsWindow, "setTitleVisibility:", kTitleHidden);
    const auto mask = send<unsigned long>(nsWindow, "styleMask");
    // Added to the mask just read, so the window keeps its other style bits.
    send<void, unsigned long>(nsWindow, "setStyleMask:", mask | kFullSizeContentView);
}
#else
int titleBarInset()
{
    return 0;
}

void styleMainWindow(QWindow &)
{
}
#endif

} // namespace selu
