#pragma once

#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QCamera;

namespace selu {

class Clock;

// The camera side of QR scanning, for the scanner view: shows the default
// camera in the view's video sink, decodes its frames off the UI thread a few
// times a second, and reports the codes found. Image files the user chooses
// or drops are decoded the same way and reported through the same signal.
// The camera is held only between start() and stop(), and never after the
// scanner is gone.
// Not final: QML derives from types it creates.
class QrScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(QrScanner)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // The camera's own description of its failure, in state CameraError.
    Q_PROPERTY(QString cameraError READ cameraError NOTIFY stateChanged)
    // Where the camera picture goes: the view's VideoOutput.videoSink.
    Q_PROPERTY(QVideoSink *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    // A chosen file is being read and decoded.
    Q_PROPERTY(bool fileBusy READ fileBusy NOTIFY fileBusyChanged)
    // Why the last chosen file gave no token; empty otherwise.
    Q_PROPERTY(QString fileError READ fileError NOTIFY fileErrorChanged)
    // File dialog filters for the image formats this build can read.
    Q_PROPERTY(QStringList imageNameFilters READ imageNameFilters CONSTANT)
public:
    enum State {
        Stopped,       // not started, or stopped
        Active,        // the camera is on and its frames are decoded
        NoCamera,      // the computer has no camera
        AccessRefused, // the system or the user refused the camera
        CameraError,   // the camera failed; see cameraError
    };
    Q_ENUM(State)

    // Decodes one camera picture; runs on a worker thread.
    using FrameDecoder = std::function<QStringList(const QImage &)>;

    // Frames are decoded at most this often.
    static constexpr qint64 kFrameIntervalMs = 250;

    static inline const QString kNoCodeMessage = QStringLiteral("No QR code found in this image");
    static inline const QString kNoTokenMessage = QStringLiteral("No Selu VPN token found in this image");

    explicit QrScanner(QObject *parent = nullptr);
    ~QrScanner() override;

    [[nodiscard]] State state() const noexcept { return m_state; }
    [[nodiscard]] const QString &cameraError() const noexcept { return m_cameraError; }
    [[nodiscard]] QVideoSink *videoSink() const { return m_sink; }
    void setVideoSink(QVideoSink *sink);
    [[nodiscard]] bool fileBusy() const noexcept { return m_fileBusy; }
    [[nodiscard]] const QString &fileError() const noexcept { return m_fileError; }
    [[nodiscard]] static QStringList imageNameFilters();

    // Opens the default camera and starts decoding its frames; watches for a
    // camera being plugged in while there is none.
    Q_INVOKABLE void start();
    // Releases the camera; results still on their way are dropped.
    Q_INVOKABLE void stop();
    // Decodes an image file (a file URL or a path) off the UI thread:
    // codesDetected when it holds codes, else fileError says why not. A newer
    // file supersedes one still being read.
    Q_INVOKABLE void decodeFile(const QUrl &location);
    // The first token-like code, upper-cased; empty when there is none.
    Q_INVOKABLE QString firstToken(const QStringList &codes) const;

    // AccessRefused when the camera's failure says the system or the user
    // refused it (no permission), CameraError otherwise.
    [[nodiscard]] static State stateForCameraError(const QString &text);

    // One camera frame. While scanning, it is decoded when no decode is in
    // flight and the last one began at least kFrameIntervalMs ago; otherwise
    // it is dropped.
    void handleFrame(const QVideoFrame &frame);
    [[nodiscard]] bool frameDecodeInFlight() const noexcept { return m_frameInFlight; }

    // Test seams: the clock that paces frame decodes (the system's unless
    // told) and the frame decoder (QrDecoder unless told).
    void setClock(Clock *clock);
    void setFrameDecoder(FrameDecoder decoder);

Q_SIGNALS:
    // The texts of the codes in one picture, in reading order; never empty.
    void codesDetected(const QStringList &codes);
    void stateChanged();
    void videoSinkChanged();
    void fileBusyChanged();
    void fileErrorChanged();

private:
    void openCamera();
    void closeCamera(bool immediately);
    void onCameraError(const QString &text);
    void onVideoInputsChanged();
    void setState(State state, const QString &error = {});
    void setFileBusy(bool busy);
    void setFileError(const QString &error);

    State m_state = Stopped;
    QString m_cameraError;
    bool m_scanning = false;
    QMediaDevices m_devices;
    QMediaCaptureSession m_session;
    QCamera *m_camera = nullptr;
    QPointer<QVideoSink> m_sink;

    std::unique_ptr<Clock> m_ownClock;
    Clock *m_clock = nullptr;
    FrameDecoder m_frameDecoder;
    bool m_frameInFlight = false;
    std::optional<qint64> m_lastFrameStartMs;
    // Bumped by stop(), so that a decode begun before it reports nothing.
    quint64 m_frameGeneration = 0;

    bool m_fileBusy = false;
    QString m_fileError;
    quint64 m_fileGeneration = 0;
};

} // namespace selu
