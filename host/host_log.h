#pragma once

#include <QLoggingCategory>

// Diagnostics of the tunnel host; every line starts with "TunnelManager: ".
Q_DECLARE_LOGGING_CATEGORY(lcTunnel)
