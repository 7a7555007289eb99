#pragma once

class QWindow;

namespace selu {

// How far the window's own title bar reaches into the content, in logical
// pixels: the screens leave that strip free for the window buttons.
[[nodiscard]] int titleBarInset();

// Gives the main window the look the platform allows: on macOS the title bar
// sinks into the content (no title text, no bar of its own, the window
// buttons kept); elsewhere the window manager's title bar stays as it is.
// Call once the window exists and before it is shown.
void styleMainWindow(QWindow &window);

} // namespace selu
