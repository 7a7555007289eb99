#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace selu {

// How the app picks its colours.
enum class ThemeMode { system, light, dark };

// The user's settings as one immutable value; changed only through copyWith.
struct AppSettings final {
    Q_GADGET
    Q_PROPERTY(bool autoConnect MEMBER autoConnect CONSTANT)
    Q_PROPERTY(bool killSwitch MEMBER killSwitch CONSTANT)
    Q_PROPERTY(bool allowLocalNetwork MEMBER allowLocalNetwork CONSTANT)
    Q_PROPERTY(QString dnsServers MEMBER dnsServers CONSTANT)
    Q_PROPERTY(bool hasLastServerId READ hasLastServerId CONSTANT)
    Q_PROPERTY(qint64 lastServerIdValue READ lastServerIdValue CONSTANT)
    Q_PROPERTY(QString themeModeName READ themeModeName CONSTANT)

public:
    static inline const QString kDefaultDnsServers = QStringLiteral("8.8.8.8,1.1.1.1");

    bool autoConnect = false;
    bool killSwitch = false;
    // While a tunnel carries everything, the private, link-local and
    // unique-local ranges still reach the local network (printers, a NAS).
    bool allowLocalNetwork = false;
    // Comma-separated addresses; empty keeps the DNS of the server's configuration.
    QString dnsServers = kDefaultDnsServers;
    std::optional<qint64> lastServerId;
    ThemeMode themeMode = ThemeMode::dark;

    // Fields to change; an unset field keeps its value (a field cannot be reset to absent).
    struct Changes {
        std::optional<bool> autoConnect = std::nullopt;
        std::optional<bool> killSwitch = std::nullopt;
        std::optional<bool> allowLocalNetwork = std::nullopt;
        std::optional<QString> dnsServers = std::nullopt;
        std::optional<qint64> lastServerId = std::nullopt;
        std::optional<ThemeMode> themeMode = std::nullopt;
    };
    [[nodiscard]] AppSettings copyWith(const Changes &changes) const;

    // "system", "light" or "dark".
    [[nodiscard]] static QString nameOf(ThemeMode mode);
    // The mode whose name equals `name` exactly; anything else is dark.
    [[nodiscard]] static ThemeMode themeModeFromName(const QString &name);

    [[nodiscard]] bool hasLastServerId() const { return lastServerId.has_value(); }
    [[nodiscard]] qint64 lastServerIdValue() const { return lastServerId.value_or(0); }
    [[nodiscard]] QString themeModeName() const { return nameOf(themeMode); }

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};

} // namespace selu

Q_DECLARE_METATYPE(selu::AppSettings)
