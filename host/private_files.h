#pragma once

#include <QFileDevice>
#include <QString>

namespace selu::host {

// The user's private directory under `base`: `base` itself when only its owner
// (this user) can enter it, else "seluvpn-<uid>" inside it. Nothing is created.
[[nodiscard]] QString privateDirectoryPath(const QString &base);

// Same path, created with mode 0700 when missing. Throws TunnelFailure (a
// system error) when the directory exists but belongs to someone else or is a
// symbolic link, since the files put there hold the private key.
QString ensurePrivateDirectory(const QString &base);

// Writes `text` as UTF-8 to `path`, replacing any earlier file in one step,
// with `permissions` from the start (no moment where others could read it).
// Throws TunnelFailure (a system error) on failure.
void writeFileAtomically(const QString &path, const QString &text, QFileDevice::Permissions permissions);

} // namespace selu::host
