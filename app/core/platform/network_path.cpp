/*
 * Gives callers one shared instance, built on the first call.
 */
#include "network_path.h"

namespace selu {

NetworkPath &NetworkPath::instance()
{
    static NetworkPath path;
    return path;
}

} // namespace selu
