#pragma once

#include <QLoggingCategory>

// One category for the free tier's ads: configuration, history, gate, service and provider.
Q_DECLARE_LOGGING_CATEGORY(lcAds)
