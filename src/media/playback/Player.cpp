#include "Player.h"

#include "media/playback/AudioOutput.h"
#include "media/playback/VideoPipeline.h"
#include "base/MainThread.h"

#include <QGuiApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QScreen>
#include <QVideoSink>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace korvani {

namespace {

// A video composition for an item that has none: the first picture as it is stored.
VideoComposition plainVideoComposition(const Composition& composition)
{
    VideoComposition result;
    result.frameDuration = MediaTime(1, 30);
    for (const CompositionTrack* track : composition.tracks(MediaType::Video)) {
        for (const CompositionTrackSegment& segment : track->segments()) {
            if (!segment.source)
                continue;
            const SourceTrackInfo& info = segment.source->info();
            result.renderSize = info.naturalSize;
            if (info.nominalFrameRate >= 1)
                result.frameDuration = MediaTime(1, static_cast<int32_t>(std::lround(info.nominalFrameRate)));
            result.instructions = {{{MediaTime::zero(), composition.duration()}, {{track->trackID(), {}, MediaTime::zero()}}}};
            return result;
        }
    }
    return result;
}

// How long a frame handed to the sink waits for the window's next swap: about one refresh.
double refreshInterval()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double rate = screen ? screen->refreshRate() : 0;
    return 1.0 / (rate >= 20 ? rate : 60);
}

} // namespace

struct Player::Impl {
    struct Request {
        int serial = 0;
        std::function<void(bool)> completion;
    };

    Player* q;
    const std::shared_ptr<PlayerItem> item;
    const MediaTime duration;
    const VideoComposition videoComposition;
    PresentationClock clock{&PresentationClock::Clock::now};  // thread-safe
    std::unique_ptr<VideoPipeline> video;
    std::unique_ptr<AudioOutput> audio;

    // Main thread only.
    QPointer<QVideoSink> sink;
    QVideoFrame shownFrame;
    // The way of a frame to the screen: the hop to this thread, measured and smoothed, and
    // the view's drawing up to the swap that shows it, which the view measures; until it has,
    // about one refresh.
    double drawTime = refreshInterval();
    double hop = 0;
    bool playing = false;                  // the rate is 1
    MediaTime position = MediaTime::zero(); // where the clock stands while it does not run
    int serial = 0;                         // of the last seek; the pipeline starts at 0
    bool seeking = true;                    // waiting for the first frame of `serial`
    bool heldAtEnd = false;
    int openings = 0;                       // sources still to be opened, by pipeline
    bool failed = false;
    int primedSerial = -1;
    std::optional<Request> pendingSeek;
    std::vector<Request> pendingPrerolls;

    Impl(Player* player, std::shared_ptr<PlayerItem> playerItem)
        : q(player), item(std::move(playerItem)), duration(item->duration()),
          videoComposition(item->videoComposition ? *item->videoComposition
                                                  : plainVideoComposition(*item->composition()))
    {
    }

    bool ready() const { return item->status() == PlayerItem::Status::readyToPlay && !failed; }

    // Runs `fn` on the main thread while the player exists.
    void post(std::function<void()> fn)
    {
        QMetaObject::invokeMethod(q, std::move(fn), Qt::QueuedConnection);
    }

    // Through the application: a request still completes (with false) once the player is gone,
    // and its caller's own wait decides whether anything resumes.
    static void complete(std::function<void(bool)> completion, bool finished)
    {
        if (completion)
            postToMain(QCoreApplication::instance(), [completion = std::move(completion), finished] { completion(finished); });
    }

    void completeAll(bool finished)
    {
        if (pendingSeek)
            complete(std::move(pendingSeek->completion), finished);
        pendingSeek.reset();
        for (Request& request : pendingPrerolls)
            complete(std::move(request.completion), finished);
        pendingPrerolls.clear();
    }

    void open()
    {
        VideoPipeline::Events videoEvents{
            .opened = [this] { post([this] { opened(); }); },
            .failed = [this](std::string reason) { post([this, reason] { fail(reason); }); },
            .show = [this](QVideoFrame frame, PresentationClock::Clock::time_point handedOver) {
                post([this, frame, handedOver] { show(frame, handedOver); });
            },
            .landed = [this](int s) { post([this, s] { landed(s); }); },
            .primed = [this](int s) { post([this, s] { primed(s); }); },
            .reachedEnd = [this](int epoch) { post([this, epoch] { reachedEnd(epoch); }); },
        };
        video = std::make_unique<VideoPipeline>(item->composition(), videoComposition, outputSize, clock,
                                                std::move(videoEvents));
        video->setDisplayLatency(drawTime);
        openings = 1;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (!device.isNull() && !item->composition()->tracks(MediaType::Audio).empty()) {
            AudioOutput::Events audioEvents{
                .opened = [this] { post([this] { opened(); }); },
                .failed = [this](std::string reason) { post([this, reason] { fail(reason); }); },
            };
            audio = AudioOutput::make(item->composition(), item->audioMix, device, clock, std::move(audioEvents));
            if (audio)
                ++openings;
        }
        video->seek(serial, position);
        video->start();
    }

    void opened()
    {
        if (failed || --openings > 0)
            return;
        item->setStatus(PlayerItem::Status::readyToPlay);
        startClockIfDue();
    }

    void fail(const std::string& reason)
    {
        if (failed)
            return;
        failed = true;
        playing = false;
        position = clockTime();
        clock.freeze(position.seconds());
        if (audio)
            audio->flush();
        completeAll(false);
        item->setStatus(PlayerItem::Status::failed, Error(reason));
    }

    void show(const QVideoFrame& frame, PresentationClock::Clock::time_point handedOver)
    {
        // A main thread held up for long is no measure of the next hop.
        const double took = std::chrono::duration<double>(PresentationClock::Clock::now() - handedOver).count();
        hop += 0.1 * (std::min(took, 0.1) - hop);
        video->setDisplayLatency(drawTime + hop);
        shownFrame = frame;
        if (sink)
            sink->setVideoFrame(frame);
    }

    void landed(int landedSerial)
    {
        if (landedSerial != serial || !seeking)
            return;
        seeking = false;
        if (pendingSeek)
            complete(std::move(pendingSeek->completion), true);
        pendingSeek.reset();
        startClockIfDue();
    }

    void primed(int primedAt)
    {
        primedSerial = primedAt;
        std::erase_if(pendingPrerolls, [&](Request& request) {
            if (request.serial != primedAt)
                return false;
            complete(std::move(request.completion), true);
            return true;
        });
    }

    void reachedEnd(int epoch)
    {
        if (epoch != clock.read().epoch || !playing || heldAtEnd)
            return;
        heldAtEnd = true;
        position = duration;
        clock.freeze(position.seconds());
        if (q->actionAtItemEnd != ActionAtItemEnd::none) {
            playing = false;
            if (audio)
                audio->pause();
        }
        item->notifyDidPlayToEnd();
    }

    // A size asked for while the clock ran reaches the screen only after the frames already
    // made at the old one; once the clock stands, those would stay in its place. A seek under
    // way draws its first frame at the new size anyway.
    void redrawIfStale()
    {
        const Size wanted = evenSize(outputSize);
        if (playing || failed || seeking || heldAtEnd || !shownFrame.isValid() ||
            shownFrame.size() == QSize(static_cast<int>(wanted.width), static_cast<int>(wanted.height)))
            return;
        retarget(position);
    }

    void startClockIfDue()
    {
        if (!playing || !ready() || seeking || heldAtEnd)
            return;
        if (audio && audio->isUsable())
            audio->play(clock.awaitAudio(position.seconds()), position);
        else
            clock.run(position.seconds());
        video->wake();
    }

    MediaTime clockTime() const
    {
        const PresentationClock::Reading reading = clock.read();
        if (!reading.running)
            return position;
        return minimum(MediaTime::fromSeconds(reading.seconds, 1000000), duration);
    }

    // Points the pipeline at `to` under a new serial; waiting requests move along with it.
    void retarget(const MediaTime& to)
    {
        ++serial;
        position = to;
        seeking = true;
        heldAtEnd = false;
        clock.freeze(to.seconds());
        if (audio)
            audio->flush();
        if (pendingSeek)
            pendingSeek->serial = serial;
        for (Request& request : pendingPrerolls)
            request.serial = serial;
        video->seek(serial, to);
    }

    Size outputSize = videoComposition.renderSize;
};

Player::Player(std::shared_ptr<PlayerItem> item, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>(this, std::move(item)))
{
    QMetaObject::invokeMethod(this, [this] { impl_->open(); }, Qt::QueuedConnection);
}

Player::~Player()
{
    impl_->video.reset();
    impl_->audio.reset();
    impl_->completeAll(false);
    // Nothing will open an item whose player goes before it reported: its status is settled,
    // so whoever waits for it is not left waiting.
    if (impl_->item->status() == PlayerItem::Status::unknown)
        impl_->item->setStatus(PlayerItem::Status::failed, Error("The player was closed before the item was ready."));
}

std::shared_ptr<PlayerItem> Player::currentItem() const
{
    return impl_->item;
}

void Player::play()
{
    if (impl_->failed || impl_->playing)
        return;
    impl_->playing = true;
    impl_->startClockIfDue();
}

void Player::pause()
{
    Impl& d = *impl_;
    if (!d.playing)
        return;
    d.playing = false;
    d.position = d.clockTime();
    d.clock.freeze(d.position.seconds());
    if (d.audio)
        d.audio->pause();
    if (!d.video)
        return;
    d.video->wake();
    // On the next turn: a player paused as it is dropped renders nothing more.
    d.post([this] { impl_->redrawIfStale(); });
}

float Player::rate() const
{
    return impl_->playing ? 1.0f : 0.0f;
}

MediaTime Player::currentTime() const
{
    if (!impl_->ready())
        return MediaTime::invalid();
    return impl_->clockTime();
}

void Player::seek(const MediaTime& time, std::function<void(bool finished)> completion)
{
    // Every frame can be rendered exactly, so the default tolerance lands exactly too.
    seek(time, MediaTime::zero(), MediaTime::zero(), std::move(completion));
}

void Player::seek(const MediaTime& time, const MediaTime&, const MediaTime&,
                  std::function<void(bool finished)> completion)
{
    Impl& d = *impl_;
    if (d.failed || !time.isValid()) {
        Impl::complete(std::move(completion), false);
        return;
    }
    d.completeAll(false);
    const MediaTime target = minimum(maximum(time, MediaTime::zero()), d.duration);
    if (d.video)
        d.retarget(target);
    else
        d.position = target;  // the pipeline starts there
    d.pendingSeek = Impl::Request{d.serial, std::move(completion)};
}

void Player::preroll(float, std::function<void(bool finished)> completion)
{
    Impl& d = *impl_;
    if (d.failed) {
        Impl::complete(std::move(completion), false);
        return;
    }
    if (d.primedSerial == d.serial) {
        Impl::complete(std::move(completion), true);
        return;
    }
    d.pendingPrerolls.push_back({d.serial, std::move(completion)});
}

void Player::setVideoSink(QVideoSink* sink)
{
    impl_->sink = sink;
    if (sink && impl_->shownFrame.isValid())
        sink->setVideoFrame(impl_->shownFrame);
}

void Player::setOutputSize(QSize pixels)
{
    Impl& d = *impl_;
    if (pixels.isEmpty())
        return;
    const Size size{static_cast<double>(pixels.width()), static_cast<double>(pixels.height())};
    if (size == d.outputSize)
        return;
    d.outputSize = size;
    if (!d.video)
        return;
    d.video->setOutputSize(size);
    // A picture that stands still is drawn again at the new size.
    if (!d.failed && !d.clock.read().running)
        d.retarget(d.position);
}

void Player::setDrawTime(double seconds)
{
    Impl& d = *impl_;
    d.drawTime = std::clamp(seconds, 0.0, 0.2);
    if (d.video)
        d.video->setDisplayLatency(d.drawTime + d.hop);
}

PlaybackStatistics Player::statistics() const
{
    return impl_->video ? impl_->video->statistics() : PlaybackStatistics{};
}

bool Player::isClockedByAudio() const
{
    return impl_->audio && impl_->audio->isUsable() && impl_->ready();
}

} // namespace korvani
