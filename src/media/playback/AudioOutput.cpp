#include "AudioOutput.h"

#include "base/Error.h"
#include "media/render/Renderer.h"

#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <chrono>
#include <vector>

namespace korvani {

// Lives on the audio thread: renders the sound as the device has room for it.
class AudioOutput::Worker : public QObject {
public:
    Worker(std::shared_ptr<const Composition> composition, std::optional<AudioMix> audioMix, QAudioDevice device,
           QAudioFormat format, PresentationClock& clock, Events events, std::shared_ptr<std::atomic<bool>> usable)
        : composition_(std::move(composition)), audioMix_(std::move(audioMix)), device_(std::move(device)),
          format_(format), clock_(clock), events_(std::move(events)), usable_(std::move(usable))
    {
    }

    ~Worker() override
    {
        close();
        // No stream follows the last one: a stream made ready and closed before it plays
        // (so it never underflows) has the server answer past the others' ends. It goes to
        // the default device, which is there even when ours has gone (Qt 6.4 waits forever
        // for a stream on a device that is not).
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (closedSinks_.empty() || device.isNull())
            return;
        QAudioSink probe(device, format_);
        probe.start();
        probe.stop();
        freeClosedSinks();
    }

    void open()
    {
        try {
            renderer_ = std::make_unique<AudioRenderer>(composition_, audioMix_, format_.sampleRate(),
                                                        format_.channelCount());
        } catch (const Error& error) {
            events_.failed(error.description());
            return;
        }
        ticker_.setInterval(5);
        QObject::connect(&ticker_, &QTimer::timeout, this, [this] {
            guarded([this] {
                feed();
                reportPosition();
            });
        });
        events_.opened();
    }

    // Whatever stops a step on this thread ends the item as failed, never the process.
    template <typename Step>
    void guarded(Step step)
    {
        try {
            step();
        } catch (...) {
            ticker_.stop();
            events_.failed(currentFailureText("The preview failed"));
        }
    }

    void play(int epoch, MediaTime from)
    {
        if (!renderer_)
            return;
        epoch_ = epoch;
        bool newStream = false;
        if (sink_ && sink_->state() == QAudio::SuspendedState) {
            sink_->resume();
        } else if (drained_ && playing()) {
            // The sink played out all it had and was kept open: the sound goes on from `from` at
            // once, with no new stream to wait for (the loop's restart).
            renderer_->seek(from);
            from_ = from.seconds() - static_cast<double>(sink_->processedUSecs()) / 1e6;
            ended_ = false;
        } else {
            // A fresh sink for every start: a restarted one slows down pass after pass.
            close();
            renderer_->seek(from);
            from_ = from.seconds();
            ended_ = false;
            pending_.clear();
            sink_ = std::make_unique<QAudioSink>(device_, format_);
            output_ = sink_->start();
            newStream = true;
        }
        if (!output_ || sink_->state() == QAudio::StoppedState) {
            giveUp();
            return;
        }
        drained_ = false;
        lastPlayed_ = sink_->processedUSecs() > 0 ? sink_->processedUSecs() : -1;
        lastMoved_ = Clock::now();
        feed();
        ticker_.start();
        // The server has made the new stream ready, so it has answered everything asked about
        // the streams closed before it. Last: freeing runs the thread's events, a flush among them.
        if (newStream)
            freeClosedSinks();
    }

    void pause()
    {
        ticker_.stop();
        // A kept sink has nothing to resume: the next start begins afresh.
        if (drained_)
            close();
        else if (playing())
            sink_->suspend();
    }

    void flush()
    {
        ticker_.stop();
        // A sink that has played all the sound there is holds nothing to drop: it stays open
        // for the next start.
        drained_ = ended_ && pending_.empty() && sink_ && sink_->state() == QAudio::IdleState;
        if (!drained_)
            close();
    }

private:
    using Clock = std::chrono::steady_clock;

    // Qt 6.4's PulseAudio sink asks the server to drain its stream at every underflow and
    // hands it itself for the answer, which stopping the sink does not call off: a sink freed
    // before that answer is used after it is gone. A stopped sink is therefore kept until the
    // server has answered past its end.
    void close()
    {
        drained_ = false;
        if (sink_) {
            sink_->stop();
            closedSinks_.push_back(std::move(sink_));
        }
        output_ = nullptr;
    }

    void freeClosedSinks()
    {
        // Freeing a sink runs the thread's events, which may close another one meanwhile.
        std::vector<std::unique_ptr<QAudioSink>> closed = std::move(closedSinks_);
        closedSinks_.clear();
        closed.clear();
    }

    bool playing() const
    {
        return sink_ && output_ && (sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState);
    }

    // Writes as much as the device takes now.
    void feed()
    {
        if (!playing())
            return;
        const int bytesPerFrame = format_.bytesPerFrame();
        while (true) {
            if (pending_.empty()) {
                if (ended_)
                    return;
                const auto room = static_cast<int>(sink_->bytesFree() / bytesPerFrame);
                if (room <= 0)
                    return;
                samples_.resize(static_cast<size_t>(room) * format_.channelCount());
                int read = 0;
                try {
                    read = renderer_->read(samples_.data(), room);
                } catch (const Error& error) {
                    ended_ = true;
                    events_.failed(error.description());
                    return;
                }
                if (read < room)
                    ended_ = true;
                const auto* bytes = reinterpret_cast<const char*>(samples_.data());
                pending_.assign(bytes, bytes + static_cast<size_t>(read) * bytesPerFrame);
                if (pending_.empty())
                    return;
            }
            const qint64 written = output_->write(pending_.data(), static_cast<qint64>(pending_.size()));
            if (written <= 0)
                return;
            pending_.erase(pending_.begin(), pending_.begin() + written);
        }
    }

    void reportPosition()
    {
        // Once the device has played everything, the clock runs on by itself to the end.
        if (!sink_)
            return;
        const qint64 played = sink_->processedUSecs();
        const auto now = Clock::now();
        if (played != lastPlayed_) {
            lastPlayed_ = played;
            lastMoved_ = now;
            if (played > 0)
                clock_.audioPosition(epoch_, from_ + static_cast<double>(played) / 1e6);
        } else if (now - lastMoved_ > stallLimit) {
            // A device that takes no sound must not hold the picture: the clock runs on
            // by itself until the device moves again.
            clock_.releaseAudio(epoch_);
        }
    }

    void giveUp()
    {
        usable_->store(false);
        clock_.releaseAudio(epoch_);
    }

    static constexpr auto stallLimit = std::chrono::milliseconds(250);

    const std::shared_ptr<const Composition> composition_;
    const std::optional<AudioMix> audioMix_;
    const QAudioDevice device_;
    const QAudioFormat format_;
    PresentationClock& clock_;
    const Events events_;
    const std::shared_ptr<std::atomic<bool>> usable_;

    // Audio thread only:
    std::unique_ptr<AudioRenderer> renderer_;
    std::unique_ptr<QAudioSink> sink_;  // from a start until the next flush
    std::vector<std::unique_ptr<QAudioSink>> closedSinks_;  // stopped, kept until answered
    QIODevice* output_ = nullptr;       // the sink's
    QTimer ticker_{this};
    std::vector<float> samples_;
    std::vector<char> pending_;    // rendered, not yet taken by the device
    int epoch_ = 0;
    double from_ = 0;              // composition time of the first sample since the sink started
    bool ended_ = false;           // the composition's sound is all rendered
    bool drained_ = false;         // flushed with nothing left to play: the sink is kept
    qint64 lastPlayed_ = -1;
    Clock::time_point lastMoved_;
};

std::unique_ptr<AudioOutput> AudioOutput::make(std::shared_ptr<const Composition> composition,
                                               std::optional<AudioMix> audioMix, const QAudioDevice& device,
                                               PresentationClock& clock, Events events)
{
    QAudioFormat format = device.preferredFormat();
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format)) {
        format.setSampleRate(48000);
        format.setChannelCount(2);
        if (!device.isFormatSupported(format))
            return nullptr;
    }
    std::unique_ptr<AudioOutput> output(new AudioOutput());
    output->thread_.setObjectName("player-audio");  // Qt names the system thread after it
    output->thread_.start();
    output->worker_ = new Worker(std::move(composition), std::move(audioMix), device, format, clock,
                                 std::move(events), output->usable_);
    output->worker_->moveToThread(&output->thread_);
    Worker* worker = output->worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->guarded([worker] { worker->open(); }); }, Qt::QueuedConnection);
    return output;
}

AudioOutput::~AudioOutput()
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void AudioOutput::play(int epoch, const MediaTime& from)
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, epoch, from] { worker->guarded([&] { worker->play(epoch, from); }); }, Qt::QueuedConnection);
}

void AudioOutput::pause()
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->guarded([worker] { worker->pause(); }); }, Qt::QueuedConnection);
}

void AudioOutput::flush()
{
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->guarded([worker] { worker->flush(); }); }, Qt::QueuedConnection);
}

} // namespace korvani
