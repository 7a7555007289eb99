#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace selu::runtime {
class MessageLink;
}

namespace selu {

// Owns every service, cache and controller of the app. Each is created on
// first use, once, and kept until the container dies; they are destroyed in
// the reverse order of creation, so an object outlives everything built on it.
//
// A type T is created by T::create(StateContainer &) unless a factory was set
// for it with provide<T>() before its first use (tests put fakes in this way).
class StateContainer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateContainer)
public:
    explicit StateContainer(runtime::MessageLink &link, QObject *parent = nullptr);
    ~StateContainer() override;

    [[nodiscard]] runtime::MessageLink &link() const noexcept { return m_link; }

    template<typename T>
    using Factory = std::function<std::unique_ptr<T>(StateContainer &)>;

    template<typename T>
    T &get()
    {
        const std::type_index key(typeid(T));
        if (auto it = m_objects.find(key); it != m_objects.end())
            return *static_cast<T *>(it->second.get());
        enterCreation(key);
        std::unique_ptr<T> made;
        try {
            if (auto f = m_factories.find(key); f != m_factories.end())
                made = (*static_cast<Factory<T> *>(f->second.get()))(*this);
            else
                made = T::create(*this);
        } catch (...) {
            leaveCreation(key);
            throw;
        }
        leaveCreation(key);
        T *raw = made.get();
        m_objects.emplace(key, std::shared_ptr<void>(made.release(), [](void *p) { delete static_cast<T *>(p); }));
        m_order.push_back(key);
        return *raw;
    }

    // Sets how T is made; only before T's first use.
    template<typename T>
    void provide(Factory<T> factory)
    {
        const std::type_index key(typeid(T));
        if (m_objects.count(key))
            throw std::logic_error("StateContainer: provide() after the object was created");
        m_factories[key] = std::make_shared<Factory<T>>(std::move(factory));
    }

    // Shorthand for handing in an object made by the caller.
    template<typename T>
    void provideInstance(std::unique_ptr<T> object)
    {
        auto holder = std::make_shared<std::unique_ptr<T>>(std::move(object));
        provide<T>([holder](StateContainer &) { return std::move(*holder); });
    }

    template<typename T>
    [[nodiscard]] bool isCreated() const
    {
        return m_objects.count(std::type_index(typeid(T))) != 0;
    }

private:
    void enterCreation(std::type_index key);
    void leaveCreation(std::type_index key);

    runtime::MessageLink &m_link;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_objects;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_factories;
    std::vector<std::type_index> m_order;
    std::vector<std::type_index> m_creating;
};

} // namespace selu
