/*
 * Does the container's work that needs no type parameter: tearing objects down and tracking which
 * types get() is creating at the moment.
 */
#include "state_container.h"

#include <algorithm>

namespace selu {

StateContainer::StateContainer(runtime::MessageLink &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
{
}

StateContainer::~StateContainer()
{
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it)
        m_objects.erase(*it);
}

void StateContainer::enterCreation(std::type_index key)
{
    // If A's factory gets B and B's gets A, the second entry for A is found here and throws
    // instead of recursing without end.
    if (std::find(m_creating.begin(), m_creating.end(), key) != m_creating.end())
        throw std::logic_error(std::string("StateContainer: dependency cycle while creating ") + key.name());
    m_creating.push_back(key);
}

void StateContainer::leaveCreation(std::type_index key)
{
    m_creating.erase(std::remove(m_creating.begin(), m_creating.end(), key), m_creating.end());
}

} // namespace selu
