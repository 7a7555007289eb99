#include "channel_value.h"

#include <QVariantList>
#include <QVariantMap>

#include <limits>

namespace selu::runtime {

QVariant normalizeChannelValue(const QVariant &value, const QString &where)
{
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr)
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return QVariant::fromValue<qint64>(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto u = value.toULongLong();
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            throw ChannelValueError(QStringLiteral("%1: unsigned integer %2 does not fit in 64 signed bits")
                                        .arg(where).arg(u).toStdString());
        return QVariant::fromValue<qint64>(static_cast<qint64>(u));
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        const auto in = value.toList();
        out.reserve(in.size());
        for (qsizetype i = 0; i < in.size(); ++i)
            out.append(normalizeChannelValue(in.at(i), QStringLiteral("%1[%2]").arg(where).arg(i)));
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const auto in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), normalizeChannelValue(it.value(), QStringLiteral("%1.%2").arg(where, it.key())));
        return out;
    }
    default:
        throw ChannelValueError(QStringLiteral("%1: type %2 cannot cross the channel (allowed: null, bool, "
                                               "64-bit integer, string, list, string-keyed map)")
                                    .arg(where, QString::fromLatin1(value.typeName()))
                                    .toStdString());
    }
}

bool isChannelValue(const QVariant &value, QString *why)
{
    try {
        (void)normalizeChannelValue(value);
        return true;
    } catch (const ChannelValueError &e) {
        if (why)
            *why = QString::fromStdString(e.what());
        return false;
    }
}

} // namespace selu::runtime
