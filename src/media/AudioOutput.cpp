/*
 * Plays a composition's sound on a thread of its own and tells the presentation clock how far the
 * device has got. play(), pause() and flush() just queue calls to the worker, which run in the
 * order they were made, so open() comes before the first play(). The sink then pulls samples
 * through readData(), while a timer turns the sink's processed time into composition time. Each
 * position carries the epoch of the latest play().
 */
#include "AudioOutput.h"

#include "Renderer.h"

#include <QAudioSink>
#include <QIODevice>
#include <QTimer>

#include <cstring>
#include <vector>

namespace korvani {

// Lives on the audio thread; the sink pulls the rendered sound from it.
class AudioOutput::Worker : public QIODevice {
public:
    // Runs on the caller's thread, before moveToThread(), so it just stores its arguments. The
    // renderer and the sink are made later, in open(), on the audio thread.
    Worker(std::shared_ptr<const Composition> composition, std::optional<AudioMix> audioMix, QAudioDevice device,
           QAudioFormat format, PresentationClock& clock, Events events, std::shared_ptr<std::atomic<bool>> usable)
        : composition_(std::move(composition)), audioMix_(std::move(audioMix)), device_(std::move(device)),
          format_(format), clock_(clock), events_(std::move(events)), usable_(std::move(usable))
    {
    }

    ~Worker() override
    {
        // The sink reads from this device: stop it while the device is whole.
        if (sink_)
            sink_->stop();
        sink_.reset();
    }

    void open()
    {
        // A failure here leaves sink_ null, which play(), pause() and flush() test for, so later
        // calls do no harm.
        try {
            renderer_ = std::make_unique<AudioRenderer>(composition_, audioMix_, format_.sampleRate(),
                                                        format_.channelCount());
        } catch (const Error& error) {
            events_.failed(error.description());
            return;
        }
        QIODevice::open(QIODevice::ReadOnly);
        sink_ = std::make_unique<QAudioSink>(device_, format_);
        // A stop without an error, as when play() restarts the sink, is ignored. An error clears
        // the flag shared with the owner and releases the clock from the sound of this epoch.
        QObject::connect(sink_.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
                usable_->store(false);
                clock_.releaseAudio(epoch_);
            }
        });
        ticker_.setInterval(10);
        QObject::connect(&ticker_, &QTimer::timeout, this, [this] { reportPosition(); });
        events_.opened();
    }

    void play(int epoch, MediaTime from)
    {
        if (!sink_)
            return;
        epoch_ = epoch;
        // After pause() the sink still holds queued sound, so it resumes and `from` is not used.
        // from_ must stay as it is then, because processedUSecs() counts from start(), not from
        // the resume. Otherwise the renderer is moved to `from` before start() begins to pull.
        if (sink_->state() == QAudio::SuspendedState && !flushed_) {
            sink_->resume();
        } else {
            sink_->stop();
            renderer_->seek(from);
            from_ = from.seconds();
            ended_ = false;
            flushed_ = false;
            sink_->start(this);
        }
        if (sink_->state() == QAudio::StoppedState) {
            usable_->store(false);
            clock_.releaseAudio(epoch);
            return;
        }
        ticker_.start();
    }

    void pause()
    {
        ticker_.stop();
        if (sink_ && (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState))
            sink_->suspend();
    }

    void flush()
    {
        ticker_.stop();
        if (sink_)
            sink_->stop();
        flushed_ = true;
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const int bytesPerFrame = format_.bytesPerFrame();
        // Whole frames only: with stereo float, 8 bytes a frame, a request for 4100 bytes gives
        // 512 frames, or 4096 bytes.
        const auto frames = static_cast<int>(maxSize / bytesPerFrame);
        if (!renderer_ || ended_ || frames <= 0)
            return 0;
        samples_.resize(static_cast<size_t>(frames) * format_.channelCount());
        int read = 0;
        try {
            read = renderer_->read(samples_.data(), frames);
        } catch (const Error& error) {
            ended_ = true;
            events_.failed(error.description());
            return 0;
        }
        // A short read marks the end, but the samples it did get are still handed over; later
        // calls return 0 until play() restarts the sink.
        if (read < frames)
            ended_ = true;
        std::memcpy(data, samples_.data(), static_cast<size_t>(read) * bytesPerFrame);
        return static_cast<qint64>(read) * bytesPerFrame;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void reportPosition()
    {
        // Once the sound has ended the clock runs on by itself to the end of the item.
        if (ended_)
            return;
        // With from_ at 12.5 and 250000 µs played, the clock is told 12.75 s.
        const qint64 played = sink_->processedUSecs();
        if (played > 0)
            clock_.audioPosition(epoch_, from_ + static_cast<double>(played) / 1e6);
    }

    const std::shared_ptr<const Composition> composition_;
    const std::optional<AudioMix> audioMix_;
    const QAudioDevice device_;
    const QAudioFormat format_;
    PresentationClock& clock_;
    const Events events_;
    const std::shared_ptr<std::atomic<bool>> usable_;

    // Audio thread only:
    std::unique_ptr<AudioRenderer> renderer_;
    std::unique_ptr<QAudioSink> sink_;
    // A child of the worker, so moveToThread() takes the timer along and it fires on the audio
    // thread.
    QTimer ticker_{this};
    std::vector<float> samples_;
    int epoch_ = 0;
    double from_ = 0;      // composition time of the first sample since the sink started
    bool ended_ = false;   // the composition's sound is all rendered
    bool flushed_ = true;  // nothing queued that a resume could go on with
};

std::unique_ptr<AudioOutput> AudioOutput::make(std::shared_ptr<const Composition> composition,
                                               std::optional<AudioMix> audioMix, const QAudioDevice& device,
                                               PresentationClock& clock, Events events)
{
    // The device's own rate and channel count are tried first, with float samples because the
    // renderer writes floats. If that fails, 48000 Hz stereo is tried, then nullptr is returned.
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        format.setSampleRate(48000);
        format.setChannelCount(2);
        if (!device.isFormatSupported(format))
            return nullptr;
    }
    std::unique_ptr<AudioOutput> output(new AudioOutput());
    output->thread_.setObjectName("AudioOutput");
    output->thread_.start();
    output->worker_ = new Worker(std::move(composition), std::move(audioMix), device, format, clock,
                                 std::move(events), output->usable_);
    output->worker_->moveToThread(&output->thread_);
    Worker* worker = output->worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->open(); }, Qt::QueuedConnection);
    return output;
}

AudioOutput::~AudioOutput()
{
    Worker* worker = worker_;
    // The sink and timer must be destroyed on the thread they live on, so the delete runs there
    // and this call waits for it. It would deadlock if called from the audio thread itself. The
    // event loop may quit only afterwards, since it has to run the delete.
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void AudioOutput::play(int epoch, const MediaTime& from)
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker, epoch, from] { worker->play(epoch, from); }, Qt::QueuedConnection);
}

void AudioOutput::pause()
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->pause(); }, Qt::QueuedConnection);
}

void AudioOutput::flush()
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { worker->flush(); }, Qt::QueuedConnection);
}

} // namespace korvani
