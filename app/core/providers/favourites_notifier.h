#pragma once

#include "cells.h"

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class AccountView;
class DeviceInfoService;
class FavouriteService;
class PreferenceStore;
class StateContainer;

// The starred servers of the signed-in account, or of this device for an
// anonymous user. The local copy is published first and refreshed from the
// backend behind it; a star changes at once and is taken back when the
// backend refuses it. Follows sign-in and sign-out by itself.
class FavouritesNotifier final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(FavouritesNotifier)
    // Server ids (integers); empty while loading or after a failure.
    Q_PROPERTY(QVariantList favourites READ favouritesList NOTIFY favouritesChanged)

public:
    static constexpr auto kKeyPrefix = "favourites_v1_";

    FavouritesNotifier(FavouriteService &service, PreferenceStore &store, DeviceInfoService &deviceInfo,
                       AccountView &account, QObject *parent = nullptr);
    ~FavouritesNotifier() override;
    static std::unique_ptr<FavouritesNotifier> create(StateContainer &container);

    // The `favourites` cell, loaded on first use.
    AsyncCell<QList<qint64>> &favourites();
    [[nodiscard]] QList<qint64> currentIds();

    Q_INVOKABLE bool isFavourite(qint64 serverId);
    // Stars or unstars a server.
    Q_INVOKABLE QCoro::QmlTask toggle(qint64 serverId);
    // After a sign-in: moves this device's favourites into the account.
    Q_INVOKABLE QCoro::QmlTask mergeAnonymous();

    QCoro::Task<void> toggleAsync(qint64 serverId);
    QCoro::Task<void> mergeAnonymousAsync();

Q_SIGNALS:
    void favouritesChanged();

private:
    struct Owner {
        QString cacheKey;
        std::optional<QString> deviceId; // sent only for anonymous users
    };

    QCoro::Task<Owner> owner();
    QCoro::Task<QList<qint64>> compute();
    QCoro::Task<void> refresh(Owner owner, quint64 generation);
    std::optional<QList<qint64>> readCache(const QString &key) const;
    void writeCache(const QString &key, const QList<qint64> &ids);
    QVariantList favouritesList();

    FavouriteService &m_service;
    PreferenceStore &m_store;
    DeviceInfoService &m_deviceInfo;
    AccountView &m_account;
    std::unique_ptr<AsyncCell<QList<qint64>>> m_cell;
    // Counts computations, so a background refresh for an earlier owner is dropped.
    quint64 m_generation = 0;
    // Counts changes of the account, which may change the owner of the set.
    quint64 m_ownerEpoch = 0;
};

} // namespace selu
