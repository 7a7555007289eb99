#include "database.h"

#include <QSqlError>
#include <QUuid>

#include <stdexcept>

namespace selu::devbackend {
namespace {

constexpr int kSchemaVersion = 2;

// Times are milliseconds since the epoch. Secrets that clients present
// (bearer tokens, free-session tokens, codes) are kept only as hashes.
const char *const kSchema[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE users ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " email TEXT UNIQUE, phone TEXT UNIQUE, name TEXT,"
    " password_hash TEXT,"
    " plan TEXT NOT NULL, plan_expires_at INTEGER,"
    " max_devices INTEGER NOT NULL, status TEXT NOT NULL,"
    " verified INTEGER NOT NULL,"
    " access_token TEXT NOT NULL UNIQUE,"
    " session_cap_minutes INTEGER,"
    " unclaimed_premium INTEGER NOT NULL DEFAULT 0,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE codes ("
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " purpose TEXT NOT NULL, code_hash TEXT NOT NULL,"
    " sent_at INTEGER NOT NULL, expires_at INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (user_id, purpose))",
    "CREATE TABLE devices ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " device_name TEXT, device_type TEXT,"
    " created_at INTEGER NOT NULL, last_seen_at INTEGER NOT NULL)",
    "CREATE TABLE sessions ("
    " token_hash TEXT PRIMARY KEY,"
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " device_id INTEGER NOT NULL REFERENCES devices(id) ON DELETE CASCADE,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE peers ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " device_id INTEGER REFERENCES devices(id) ON DELETE CASCADE,"
    " server_id INTEGER NOT NULL,"
    " device_name TEXT, device_type TEXT, protocol TEXT NOT NULL,"
    " private_key TEXT NOT NULL, public_key TEXT NOT NULL UNIQUE,"
    " address TEXT NOT NULL UNIQUE,"
    " created_at INTEGER NOT NULL, last_connected_at INTEGER)",
    "CREATE TABLE free_sessions ("
    " token_hash TEXT PRIMARY KEY,"
    " device_id TEXT NOT NULL, server_id INTEGER NOT NULL,"
    " public_key TEXT NOT NULL UNIQUE, address TEXT NOT NULL UNIQUE,"
    " cap_minutes INTEGER NOT NULL, started_at INTEGER NOT NULL, expires_at INTEGER NOT NULL)",
    "CREATE TABLE favourites ("
    " owner TEXT NOT NULL, server_id INTEGER NOT NULL, created_at INTEGER NOT NULL,"
    " PRIMARY KEY (owner, server_id))",
    "CREATE INDEX peers_by_user ON peers(user_id)",
    "CREATE INDEX devices_by_user ON devices(user_id)",
};

// Version 2: where an account's codes go ("email" or "whatsapp"), and demo
// accounts whose sign-up is confirmed without a code.
const char *const kVersion2[] = {
    "ALTER TABLE users ADD COLUMN code_channel TEXT NOT NULL DEFAULT 'email'",
    "ALTER TABLE users ADD COLUMN verify_at_sign_up INTEGER NOT NULL DEFAULT 0",
};

[[noreturn]] void sqlError(const char *what, const QSqlError &error)
{
    throw std::runtime_error(std::string("database: ") + what + ": " + error.text().toStdString());
}

} // namespace

Database::Database(const QString &path)
    : m_connection(QStringLiteral("devbackend-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        sqlError("open failed", m_db.lastError());
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    migrate();
}

Database::~Database()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        sqlError("prepare failed", query.lastError());
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        sqlError("statement failed", query.lastError());
    return query;
}

std::optional<QVariant> Database::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = exec(sql, values);
    if (!query.next())
        return std::nullopt;
    return query.value(0);
}

void Database::begin()
{
    if (!m_db.transaction())
        sqlError("begin failed", m_db.lastError());
}

void Database::commit()
{
    if (!m_db.commit())
        sqlError("commit failed", m_db.lastError());
}

void Database::rollback()
{
    m_db.rollback();
}

std::optional<QString> Database::meta(const QString &key)
{
    const auto v = scalar(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    if (!v)
        return std::nullopt;
    return v->toString();
}

void Database::setMeta(const QString &key, const QString &value)
{
    exec(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
         {key, value});
}

void Database::migrate()
{
    const int version = scalar(QStringLiteral("PRAGMA user_version"))->toInt();
    if (version == kSchemaVersion)
        return;
    if (version < 0 || version > kSchemaVersion)
        throw std::runtime_error("database: schema version " + std::to_string(version)
                                 + " is not one this backend knows; use a new --db file");
    // Files of an earlier version keep their data and gain the new columns.
    Transaction tx(*this);
    if (version < 1)
        for (const char *statement : kSchema)
            exec(QString::fromLatin1(statement));
    for (const char *statement : kVersion2)
        exec(QString::fromLatin1(statement));
    exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    tx.commit();
}

} // namespace selu::devbackend
