#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace selu::devbackend {

// The backend's SQLite store. Every statement takes its values through bound
// parameters; nothing a client sends is ever spliced into SQL text.
class Database final {
public:
    explicit Database(const QString &path); // throws std::runtime_error
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Prepares, binds the values positionally and runs; throws on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row, or nothing.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &values = {});

    void begin();
    void commit();
    void rollback();

    [[nodiscard]] std::optional<QString> meta(const QString &key);
    void setMeta(const QString &key, const QString &value);

private:
    void migrate();

    QString m_connection;
    QSqlDatabase m_db;
};

// Commits on commit(), rolls back otherwise (an exception on the way out).
class Transaction final {
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace selu::devbackend
