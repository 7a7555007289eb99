#pragma once

#include <QJsonObject>
#include <QString>

namespace selu {

// A purchasable plan as the backend lists it. Bought on the web site only.
struct Plan final {
    QString name;
    QString code;
    double price = 0; // any JSON number
    QString currency = QStringLiteral("KES");
    qint64 durationDays = 30;
    qint64 maxDevices = 3;

    // Requires "id" (integer), "name", "code" and "price"; "description" must
    // be a text or null, "features" a list of texts, "is_active" a boolean.
    // Throws JsonTypeError otherwise.
    [[nodiscard]] static Plan fromJson(const QJsonObject &json);

    // The currency, a blank and the price rounded to a whole number (KES 1500).
    [[nodiscard]] QString formattedPrice() const;
    // "Weekly", "Monthly", "Yearly", else the number of days and " days".
    [[nodiscard]] QString durationLabel() const;
    // The "POPULAR" tag: the code contains "monthly" (as written, lower case).
    [[nodiscard]] bool isPopular() const { return code.contains(QLatin1String("monthly")); }

    friend bool operator==(const Plan &, const Plan &) = default;
};

} // namespace selu
