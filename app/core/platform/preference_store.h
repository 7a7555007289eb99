#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace selu {

class StateContainer;

// Typed key-value preferences (bool, 64-bit integer, string, string list) kept
// in one JSON file. Every change rewrites the file atomically. A damaged file
// is moved aside (never silently overwritten) and the app starts from defaults.
class PreferenceStore final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferenceStore)
public:
    explicit PreferenceStore(QString filePath, QObject *parent = nullptr);
    static std::unique_ptr<PreferenceStore> create(StateContainer &);
    // "preferences.json" under the platform's app-data folder.
    [[nodiscard]] static QString defaultFilePath();

    [[nodiscard]] const QString &filePath() const noexcept { return m_path; }
    // Where a damaged file was moved to at load, if it was.
    [[nodiscard]] const QString &setAsidePath() const noexcept { return m_setAside; }

    // Each getter gives nothing for a missing key or a value of another type.
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;
    [[nodiscard]] std::optional<qint64> getInt(const QString &key) const;
    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> getStringList(const QString &key) const;
    [[nodiscard]] bool contains(const QString &key) const { return m_values.contains(key); }
    [[nodiscard]] QStringList keys() const { return m_values.keys(); }

    // Each setter returns false when the file could not be written; the value
    // is still kept for this run.
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    bool remove(const QString &key);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    void load();
    bool put(const QString &key, const QJsonValue &value);
    bool save();

    QString m_path;
    QString m_setAside;
    QJsonObject m_values;
};

} // namespace selu
