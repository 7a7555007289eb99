#pragma once

#include "core/providers/container_bound.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The settings screen's logic: the account card's texts (from the account
// state), the configuration export, the DNS text, the links and the
// sign-out. The values it shows live in the settings store and the account
// state; the screen keeps nothing of its own.
class SettingsController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(SettingsController)
    // "loading", "error" or "value".
    Q_PROPERTY(QString accountView READ accountView NOTIFY accountChanged)
    Q_PROPERTY(QString accountError READ accountError NOTIFY accountChanged)
    // The plan upper-cased ("FREE" when the account has none).
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY accountChanged)
    // The plan text is "premium" in any letter case.
    Q_PROPERTY(bool premiumPlan READ premiumPlan NOTIFY accountChanged)
    // "1 device allowed", "5 devices allowed".
    Q_PROPERTY(QString devicesText READ devicesText NOTIFY accountChanged)
    Q_PROPERTY(bool loggingOut READ loggingOut NOTIFY loggingOutChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    // Maps of name and text: the DNS dialog's chips.
    Q_PROPERTY(QVariantList dnsPresets READ dnsPresets CONSTANT)
    Q_PROPERTY(QString wireGuardUrl READ wireGuardUrl CONSTANT)
public:
    static inline const QString kNoConfig =
        QStringLiteral("No VPN configuration available. Connect first to generate a config.");
    static inline const QString kExportFailed = QStringLiteral("Failed to export config: ");
    static inline const QString kCopied = QStringLiteral("Config copied to clipboard");
    static inline const QString kLogoutFailed = QStringLiteral("Logout failed. Please try again.");

    explicit SettingsController(QObject *parent = nullptr);
    ~SettingsController() override;

    [[nodiscard]] QString accountView() const;
    [[nodiscard]] QString accountError() const;
    [[nodiscard]] QString planLabel() const;
    [[nodiscard]] bool premiumPlan() const;
    [[nodiscard]] QString devicesText() const;
    [[nodiscard]] bool loggingOut() const noexcept { return m_loggingOut; }
    [[nodiscard]] static QString version();
    [[nodiscard]] static QVariantList dnsPresets();
    [[nodiscard]] static QString wireGuardUrl();

    // "1 device allowed" / "N devices allowed".
    [[nodiscard]] static QString devicesAllowed(qint64 count);

    // Writes the live connection's configuration to the Desktop folder;
    // answers with exported(path) or message(text).
    Q_INVOKABLE void exportConfig();
    // "Copy Config": the exported configuration on the clipboard; false when none is held.
    Q_INVOKABLE bool copyExportedConfig();
    // The export dialog closed: the configuration is not kept any longer.
    Q_INVOKABLE void forgetExport();

    // The DNS field's text with pasted line breaks made into commas.
    Q_INVOKABLE [[nodiscard]] static QString dnsFieldText(const QString &text);
    // "Save" in the DNS dialog.
    Q_INVOKABLE void saveDnsServers(const QString &text);

    // The confirmed sign-out: disconnect when connected or connecting, sign
    // out, then the root route. A failure keeps the screen, with message().
    Q_INVOKABLE void logout();
    QCoro::Task<void> signOut();

    Q_INVOKABLE void openUpgrade();
    Q_INVOKABLE void openFaq();
    Q_INVOKABLE void reportProblem();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();

Q_SIGNALS:
    void accountChanged();
    void loggingOutChanged();
    // The configuration is at `path`; the screen shows where.
    void exported(const QString &path);
    // A short text for the snack bar.
    void message(const QString &text);

private:
    void attached(StateContainer &container) override;

    void open(const QString &url);
    void setLoggingOut(bool value);

    bool m_loggingOut = false;
    // What the last export wrote, for "Copy Config" while its dialog is open.
    QString m_exportedConfig;
};

} // namespace selu
