#pragma once

#include "core/providers/container_bound.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace selu {

class StateContainer;

// What the profile screen shows, derived from the account state, the
// unclaimed-premium notice, the connection state and the free session's
// remaining time; recomputed (changed()) whenever one of them changes.
class ProfileController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(ProfileController)
    // "loading", "error" or "value".
    Q_PROPERTY(QString view READ view NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The sign-in invitation: the account state holds a signed-out value.
    Q_PROPERTY(bool showSignIn READ showSignIn NOTIFY changed)
    Q_PROPERTY(bool showUnclaimed READ showUnclaimed NOTIFY changed)
    // The header card.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(bool premium READ premium NOTIFY changed)
    // Premium: the e-mail, else the phone, else empty; otherwise the free status line.
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY changed)
    Q_PROPERTY(bool remainingShown READ remainingShown NOTIFY changed)
    Q_PROPERTY(QString freeNote READ freeNote NOTIFY changed)
    // "MY INFORMATION".
    Q_PROPERTY(QString infoName READ infoName NOTIFY changed)
    Q_PROPERTY(bool infoHasEmail READ infoHasEmail NOTIFY changed)
    Q_PROPERTY(QString infoContact READ infoContact NOTIFY changed)
    // "SUBSCRIPTION".
    Q_PROPERTY(QString planLabel READ planLabel NOTIFY changed)
    Q_PROPERTY(QString devicesAllowed READ devicesAllowed NOTIFY changed)
    Q_PROPERTY(QString accountSubtitle READ accountSubtitle CONSTANT)
public:
    explicit ProfileController(QObject *parent = nullptr);

    [[nodiscard]] QString view() const;
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] bool showSignIn() const;
    [[nodiscard]] bool showUnclaimed() const;
    [[nodiscard]] QString name() const;
    [[nodiscard]] QString initial() const;
    [[nodiscard]] bool premium() const;
    [[nodiscard]] QString detailLine() const;
    [[nodiscard]] bool remainingShown() const;
    [[nodiscard]] QString freeNote() const;
    [[nodiscard]] QString infoName() const;
    [[nodiscard]] bool infoHasEmail() const;
    [[nodiscard]] QString infoContact() const;
    [[nodiscard]] QString planLabel() const;
    [[nodiscard]] QString devicesAllowed() const;
    [[nodiscard]] static QString accountSubtitle();

    // "45s" under a minute, else the minutes rounded up: "2 min" for 61 s.
    [[nodiscard]] static QString remainingLabel(qint64 remainingMs);
    // The free tier's status line under the name.
    [[nodiscard]] static QString freeStatusLine(bool connected, std::optional<qint64> remainingMs);
    // The minutes a free session runs: the account's cap when at least one
    // minute, else 90, as the session cap itself decides.
    [[nodiscard]] static qint64 sessionMinutes(std::optional<qint64> accountCapMinutes);
    [[nodiscard]] static QString freeNoteFor(qint64 minutes);

    Q_INVOKABLE void dismissUnclaimed();
    Q_INVOKABLE void openUpgrade();
    Q_INVOKABLE void openAccount();
    Q_INVOKABLE void openFaq();
    Q_INVOKABLE void contactSupport();

Q_SIGNALS:
    void changed();

private:
    void attached(StateContainer &container) override;
    [[nodiscard]] bool connected() const;
    [[nodiscard]] std::optional<qint64> remainingMs() const;
    void open(const QString &url);

};

} // namespace selu
