#include "favourites_notifier.h"

#include "account_view.h"
#include "core/platform/preference_store.h"
#include "core/services/device_info_service.h"
#include "core/services/favourite_service.h"
#include "state_container.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QStringList>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcFavourites, "selu.favourites")

struct NotifierGone : std::runtime_error {
    NotifierGone()
        : std::runtime_error("favourites destroyed")
    {
    }
};
} // namespace

FavouritesNotifier::FavouritesNotifier(FavouriteService &service, PreferenceStore &store, DeviceInfoService &deviceInfo,
                                       AccountView &account, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_store(store)
    , m_deviceInfo(deviceInfo)
    , m_account(account)
{
}

FavouritesNotifier::~FavouritesNotifier() = default;

std::unique_ptr<FavouritesNotifier> FavouritesNotifier::create(StateContainer &container)
{
    return std::make_unique<FavouritesNotifier>(container.get<FavouriteService>(), container.get<PreferenceStore>(),
                                                container.get<DeviceInfoService>(), container.get<AccountView>());
}

AsyncCell<QList<qint64>> &FavouritesNotifier::favourites()
{
    if (!m_cell) {
        m_cell = std::make_unique<AsyncCell<QList<qint64>>>([this] { return compute(); });
        // Counted before the cell reloads: a star refused later is taken back
        // on screen only while the owner it was for is still shown.
        QObject::connect(&m_account, &Cell::changed, this, [this] { ++m_ownerEpoch; });
        m_cell->watch(&m_account);
        QObject::connect(m_cell.get(), &Cell::changed, this, &FavouritesNotifier::favouritesChanged);
    }
    return *m_cell;
}

QList<qint64> FavouritesNotifier::currentIds()
{
    return favourites().value().value_or(QList<qint64>{});
}

bool FavouritesNotifier::isFavourite(qint64 serverId)
{
    return currentIds().contains(serverId);
}

QCoro::QmlTask FavouritesNotifier::toggle(qint64 serverId)
{
    return toggleAsync(serverId);
}

QCoro::QmlTask FavouritesNotifier::mergeAnonymous()
{
    return mergeAnonymousAsync();
}

QCoro::Task<FavouritesNotifier::Owner> FavouritesNotifier::owner()
{
    QString key = QString::fromLatin1(kKeyPrefix);
    if (m_account.isSignedIn()) {
        const auto id = m_account.userId();
        key += QString::fromLatin1("user_") + (id ? QString::number(*id) : QString::fromLatin1("unknown"));
        co_return Owner{key, std::nullopt};
    }
    if (!m_deviceInfo.isInitialized())
        co_await m_deviceInfo.initialize();
    const auto deviceId = m_deviceInfo.deviceId();
    key += QString::fromLatin1("device_") + deviceId.value_or(QString::fromLatin1("unknown"));
    co_return Owner{key, deviceId};
}

std::optional<QList<qint64>> FavouritesNotifier::readCache(const QString &key) const
{
    const auto text = m_store.getString(key);
    if (!text)
        return std::nullopt;
    QList<qint64> ids;
    if (text->isEmpty())
        return ids;
    for (const QString &piece : text->split(QLatin1Char(','))) {
        bool ok = false;
        const qint64 id = piece.toLongLong(&ok);
        if (!ok)
            return std::nullopt; // a damaged entry counts as none; the backend is asked
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

void FavouritesNotifier::writeCache(const QString &key, const QList<qint64> &ids)
{
    QStringList pieces;
    for (qint64 id : ids)
        pieces << QString::number(id);
    if (!m_store.setString(key, pieces.join(QLatin1Char(','))))
        qCDebug(lcFavourites).noquote() << "FavouritesNotifier: cache write failed:" << key;
}

QCoro::Task<QList<qint64>> FavouritesNotifier::compute()
{
    QPointer<FavouritesNotifier> self(this);
    const quint64 generation = ++m_generation;
    const Owner who = co_await owner();
    if (!self)
        throw NotifierGone();
    if (const auto cached = readCache(who.cacheKey)) {
        (void)refresh(who, generation); // detached; catches everything
        co_return *cached;
    }
    QList<qint64> ids;
    try {
        ids = co_await m_service.list(who.deviceId);
    } catch (...) {
        co_return QList<qint64>{};
    }
    if (!self)
        throw NotifierGone();
    writeCache(who.cacheKey, ids);
    co_return ids;
}

QCoro::Task<void> FavouritesNotifier::refresh(Owner who, quint64 generation)
{
    QPointer<FavouritesNotifier> self(this);
    QList<qint64> ids;
    try {
        ids = co_await m_service.list(who.deviceId);
    } catch (...) {
        co_return; // the cached set stays
    }
    // Dropped when the owner changed or a star was toggled since it was asked:
    // its answer may predate that star and would silently take it back.
    if (!self || generation != m_generation)
        co_return;
    writeCache(who.cacheKey, ids);
    if (m_cell && m_cell->hasValue())
        m_cell->setValue(ids);
}

QCoro::Task<void> FavouritesNotifier::toggleAsync(qint64 serverId)
{
    QPointer<FavouritesNotifier> self(this);
    AsyncCell<QList<qint64>> &cell = favourites();
    std::optional<Owner> who;
    try {
        // The star belongs to the set of whoever owns it now. While that set is
        // still loading (the owner just changed, or the first load), what is
        // shown is an earlier owner's: wait for the new one, then apply.
        for (;;) {
            who = co_await owner();
            if (!self)
                co_return;
            if (!cell.isLoading())
                break;
            try {
                (void)co_await cell.future();
            } catch (...) {
                // A failed load counts as the empty set, below.
            }
            if (!self)
                co_return;
        }
    } catch (...) {
        // Nobody to star it for (the device could not be read): nothing changes.
        qCDebug(lcFavourites).noquote() << "FavouritesNotifier: toggle failed: no owner";
        co_return;
    }

    ++m_generation; // a refresh still out must not undo this star
    const quint64 ownerEpoch = m_ownerEpoch;
    const QList<qint64> before = cell.hasError() ? QList<qint64>{} : currentIds();
    const bool adding = !before.contains(serverId);
    QList<qint64> after = before;
    if (adding)
        after.append(serverId);
    else
        after.removeAll(serverId);
    cell.setValue(after);

    try {
        writeCache(who->cacheKey, after);
        if (adding)
            co_await m_service.add(serverId, who->deviceId);
        else
            co_await m_service.remove(serverId, who->deviceId);
    } catch (...) {
        if (!self)
            co_return;
        qCDebug(lcFavourites).noquote() << "FavouritesNotifier: toggle refused; star taken back";
        // Shown only while the set on screen is still this owner's.
        if (m_ownerEpoch == ownerEpoch)
            cell.setValue(before);
        writeCache(who->cacheKey, before);
    }
}

QCoro::Task<void> FavouritesNotifier::mergeAnonymousAsync()
{
    QPointer<FavouritesNotifier> self(this);
    try {
        if (!m_deviceInfo.isInitialized())
            co_await m_deviceInfo.initialize();
        if (!self)
            co_return;
        const auto deviceId = m_deviceInfo.deviceId();
        if (!deviceId)
            co_return;
        co_await m_service.merge(*deviceId);
        if (!self)
            co_return;
        favourites().invalidate();
    } catch (...) {
        // The device's favourites stay on the device; nothing to tell the user.
    }
}

QVariantList FavouritesNotifier::favouritesList()
{
    QVariantList list;
    for (qint64 id : currentIds())
        list.append(id);
    return list;
}

} // namespace selu
