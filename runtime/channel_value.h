#pragma once

#include <QString>
#include <QVariant>

#include <stdexcept>

namespace selu::runtime {

// Values that may cross the App/host link: null, bool, 64-bit integer, string,
// list and string-keyed map (nested freely). Anything else is refused, so both
// sides can rely on the same small vocabulary.

// Raised at the call site when a value outside that vocabulary is passed.
class ChannelValueError final : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Returns the value in its canonical form (every integer as qint64, null as an
// invalid QVariant), or throws ChannelValueError naming what was refused and where.
[[nodiscard]] QVariant normalizeChannelValue(const QVariant &value, const QString &where = QStringLiteral("value"));

// True when `value` is in the vocabulary; `why` receives the reason otherwise.
[[nodiscard]] bool isChannelValue(const QVariant &value, QString *why = nullptr);

} // namespace selu::runtime
