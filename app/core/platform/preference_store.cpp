/*
 * Keeps preferences as one JSON object in memory and mirrors it to a file. The constructor loads
 * the file once; after that the getters answer from memory alone, while the setters and remove()
 * change memory, rewrite the whole file through save() and then emit valueChanged. A failed write
 * is logged and returned as false, yet the change stays in memory.
 */
#include "preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcPrefs, "selu.preferences")

namespace selu {

PreferenceStore::PreferenceStore(QString filePath, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
{
    load();
}

std::unique_ptr<PreferenceStore> PreferenceStore::create(StateContainer &)
{
    return std::make_unique<PreferenceStore>(defaultFilePath());
}

QString PreferenceStore::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/preferences.json");
}

void PreferenceStore::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPrefs).noquote() << "PreferenceStore: read failed:" << file.errorString();
        return;
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    file.close();
    // Valid JSON is not enough: a top-level array such as [1] parses without error but is set
    // aside too.
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object();
        return;
    }
    const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                        : QStringLiteral("not a JSON object");
    m_setAside = m_path + QStringLiteral(".damaged-")
                 + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    // rename() does not overwrite an existing file, and the milliseconds in the name keep
    // successive damaged files apart.
    if (QFile::rename(m_path, m_setAside)) {
        qCWarning(lcPrefs).noquote() << "PreferenceStore: damaged file (" + reason + ") moved to" << m_setAside;
    } else {
        qCWarning(lcPrefs).noquote() << "PreferenceStore: damaged file (" + reason + ") could not be moved aside";
        // Emptied so that setAsidePath() names a file only when the move happened.
        m_setAside.clear();
    }
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const
{
    const auto v = m_values.value(key);
    return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const
{
    const auto v = m_values.value(key);
    if (!v.isDouble())
        return std::nullopt;
    // JSON has one number type, so the variant tells integers apart: 7 comes back as LongLong and
    // is returned, 2.5 as Double and gives nothing instead of being rounded.
    const QVariant var = v.toVariant();
    if (var.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return var.toLongLong();
}

std::optional<QString> PreferenceStore::getString(const QString &key) const
{
    const auto v = m_values.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const
{
    const auto v = m_values.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const auto &item : v.toArray()) {
        // One wrong item voids the whole list: ["a", 1] gives nothing, not just "a".
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

bool PreferenceStore::setBool(const QString &key, bool value) { return put(key, value); }
bool PreferenceStore::setInt(const QString &key, qint64 value) { return put(key, value); }
bool PreferenceStore::setString(const QString &key, const QString &value) { return put(key, value); }
bool PreferenceStore::setStringList(const QString &key, const QStringList &value)
{
    return put(key, QJsonArray::fromStringList(value));
}

bool PreferenceStore::remove(const QString &key)
{
    // Nothing to remove counts as success, with no write and no signal.
    if (!m_values.contains(key))
        return true;
    m_values.remove(key);
    const bool ok = save();
    Q_EMIT valueChanged(key);
    return ok;
}

bool PreferenceStore::put(const QString &key, const QJsonValue &value)
{
    // Memory changes first, so a slot on valueChanged already reads the new value, even if save()
    // failed.
    m_values.insert(key, value);
    const bool ok = save();
    Q_EMIT valueChanged(key);
    return ok;
}

bool PreferenceStore::save()
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcPrefs).noquote() << "PreferenceStore: write failed: cannot create" << info.absolutePath();
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a return
    // before that leaves the old file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPrefs).noquote() << "PreferenceStore: write failed:" << file.errorString();
        return false;
    }
    // Only this account reads its preferences (they name servers, sessions and plans).
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    // An error in write() above is remembered and makes commit() fail, so this one test covers
    // both.
    if (!file.commit()) {
        qCWarning(lcPrefs).noquote() << "PreferenceStore: write failed:" << file.errorString();
        return false;
    }
    return true;
}

} // namespace selu
