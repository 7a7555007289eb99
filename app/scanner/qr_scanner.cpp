#include "qr_scanner.h"

#include "core/models/token_format.h"
#include "core/platform/clock.h"
#include "scanner/qr_decoder.h"

#include <QCamera>
#include <QCameraDevice>
#include <QFutureWatcher>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcQr, "selu.qr")

namespace selu {

namespace {

// Runs `work` on the shared thread pool and hands its result to `done` on
// the thread of `context`, unless `context` is gone by then. Nothing of
// `context` reaches the worker, so it may die while the work runs.
template<typename T, typename Work, typename Done>
void runOffThread(QObject *context, Work work, Done done)
{
    auto promise = std::make_shared<QPromise<T>>();
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        const QFuture<T> future = watcher->future();
        if (future.resultCount() > 0)
            done(future.result());
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
}

} // namespace

QrScanner::QrScanner(QObject *parent)
    : QObject(parent)
    , m_ownClock(std::make_unique<SystemClock>())
    , m_clock(m_ownClock.get())
    , m_frameDecoder([](const QImage &image) { return QrDecoder::decode(image); })
{
    connect(&m_devices, &QMediaDevices::videoInputsChanged, this, &QrScanner::onVideoInputsChanged);
}

QrScanner::~QrScanner()
{
    closeCamera(true);
}

void QrScanner::setVideoSink(QVideoSink *sink)
{
    if (m_sink == sink)
        return;
    if (m_sink)
        m_sink->disconnect(this);
    m_sink = sink;
    m_session.setVideoSink(sink);
    if (sink) {
        connect(sink, &QVideoSink::videoFrameChanged, this, &QrScanner::handleFrame);
        connect(sink, &QObject::destroyed, this, [this] {
            m_session.setVideoSink(nullptr);
            Q_EMIT videoSinkChanged();
        });
    }
    Q_EMIT videoSinkChanged();
}

void QrScanner::start()
{
    m_scanning = true;
    openCamera();
}

void QrScanner::stop()
{
    m_scanning = false;
    ++m_frameGeneration;
    closeCamera(true);
    setState(Stopped);
}

void QrScanner::openCamera()
{
    closeCamera(true);
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        setState(NoCamera);
        return;
    }
    m_camera = new QCamera(device);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            onCameraError(text);
    });
    m_session.setCamera(m_camera);
    setState(Active);
    m_camera->start();
}

void QrScanner::closeCamera(bool immediately)
{
    if (!m_camera)
        return;
    QCamera *camera = m_camera;
    m_camera = nullptr;
    camera->disconnect(this);
    camera->stop();
    m_session.setCamera(nullptr);
    // From inside the camera's own signal it may only go later.
    if (immediately)
        delete camera;
    else
        camera->deleteLater();
}

void QrScanner::onCameraError(const QString &text)
{
    qCWarning(lcQr).noquote() << "QrScanner: camera error:" << text;
    const State state = stateForCameraError(text);
    closeCamera(false);
    setState(state, text.isEmpty() ? QStringLiteral("the camera stopped working") : text);
}

QrScanner::State QrScanner::stateForCameraError(const QString &text)
{
    static const QRegularExpression refused(
        QStringLiteral("permission|denied|refused|not (granted|authori[sz]ed)|unauthori[sz]ed"),
        QRegularExpression::CaseInsensitiveOption);
    return refused.match(text).hasMatch() ? AccessRefused : CameraError;
}

void QrScanner::onVideoInputsChanged()
{
    if (!m_scanning)
        return;
    if (m_state == NoCamera) {
        openCamera();
        return;
    }
    // The camera in use was unplugged: take whichever is left, if any.
    if (m_camera && !QMediaDevices::videoInputs().contains(m_camera->cameraDevice()))
        openCamera();
}

void QrScanner::setState(State state, const QString &error)
{
    if (m_state == state && m_cameraError == error)
        return;
    m_state = state;
    m_cameraError = error;
    Q_EMIT stateChanged();
}

void QrScanner::handleFrame(const QVideoFrame &frame)
{
    if (!m_scanning || m_frameInFlight)
        return;
    const qint64 now = m_clock->nowMs();
    if (m_lastFrameStartMs && now - *m_lastFrameStartMs < kFrameIntervalMs)
        return;
    const QImage luma = QrDecoder::luminance(frame);
    if (luma.isNull())
        return;
    m_lastFrameStartMs = now;
    m_frameInFlight = true;
    const quint64 generation = m_frameGeneration;
    runOffThread<QStringList>(
        this,
        [decode = m_frameDecoder, luma]() -> QStringList {
            try {
                return decode(luma);
            } catch (...) {
                return {};
            }
        },
        [this, generation](const QStringList &codes) {
            m_frameInFlight = false;
            if (generation == m_frameGeneration && m_scanning && !codes.isEmpty())
                Q_EMIT codesDetected(codes);
        });
}

void QrScanner::decodeFile(const QUrl &location)
{
    const quint64 generation = ++m_fileGeneration;
    setFileError({});
    setFileBusy(true);
    runOffThread<QrDecoder::FileResult>(
        this,
        [location]() -> QrDecoder::FileResult {
            try {
                return QrDecoder::decodeFile(location);
            } catch (...) {
                return {{}, QrDecoder::kUnreadableMessage};
            }
        },
        [this, generation](const QrDecoder::FileResult &result) {
            if (generation != m_fileGeneration)
                return;
            setFileBusy(false);
            if (!result.error.isEmpty()) {
                setFileError(result.error);
                return;
            }
            if (result.codes.isEmpty()) {
                setFileError(kNoCodeMessage);
                return;
            }
            if (!TokenFormat::firstToken(result.codes))
                setFileError(kNoTokenMessage);
            Q_EMIT codesDetected(result.codes);
        });
}

QStringList QrScanner::imageNameFilters()
{
    QStringList patterns;
    for (const QByteArray &suffix : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(suffix));
    return {QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')))};
}

QString QrScanner::firstToken(const QStringList &codes) const
{
    return TokenFormat::firstToken(codes).value_or(QString());
}

void QrScanner::setClock(Clock *clock)
{
    m_clock = clock ? clock : m_ownClock.get();
}

void QrScanner::setFrameDecoder(FrameDecoder decoder)
{
    m_frameDecoder = std::move(decoder);
}

void QrScanner::setFileBusy(bool busy)
{
    if (m_fileBusy == busy)
        return;
    m_fileBusy = busy;
    Q_EMIT fileBusyChanged();
}

void QrScanner::setFileError(const QString &error)
{
    if (m_fileError == error)
        return;
    m_fileError = error;
    Q_EMIT fileErrorChanged();
}

} // namespace selu
