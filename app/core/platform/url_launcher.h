#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace selu {

class StateContainer;

// Opens web pages and "mailto:" links outside the app. A launch that fails
// is tried once more through the platform's default opener; a second
// failure is silent (the caller gets false).
class UrlLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
public:
    enum class Mode {
        ExternalApplication, // the user's browser or mail program
        PlatformDefault,     // whatever the desktop's own opener picks
    };

    using QObject::QObject;
    static std::unique_ptr<UrlLauncher> create(StateContainer &container);

    // The external launch, then one retry in the default mode.
    Q_INVOKABLE bool openExternal(const QUrl &url);

protected:
    // One attempt; false when nothing took the link.
    virtual bool launch(const QUrl &url, Mode mode);
};

} // namespace selu
