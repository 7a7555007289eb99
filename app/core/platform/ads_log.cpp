#include "ads_log.h"

Q_LOGGING_CATEGORY(lcAds, "selu.ads")
