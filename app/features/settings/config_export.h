#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace selu {

// Where "Export Config" writes: the Desktop folder of the home folder that
// HOME names. Nothing when HOME is not set.
[[nodiscard]] std::optional<QString> exportPathFromHome();

// Writes `bytes` to `path` so that no other account can read them at any
// moment: a new file next to the target is created readable and writable by
// its owner only (mode 0600 whatever the umask), filled, flushed to disk and
// then renamed over the target in one step. A file already at the target,
// whatever its mode, is replaced by the new one, never opened. On failure
// nothing is left behind and the reason comes back ("<folder>: No such file
// or directory"); on success nothing.
[[nodiscard]] std::optional<QString> writePrivateFile(const QString &path, const QByteArray &bytes);

} // namespace selu
