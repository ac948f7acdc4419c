#include "SpeechRecognizer.h"

#include "PocketSphinxDecoder.h"
#include "SpeechAudio.h"
#include "SpeechChunks.h"
#include "base/MainThread.h"
#include "base/ThreadName.h"

#include <QCoreApplication>

#include <algorithm>
#include <mutex>

namespace korvani {

namespace {

// Recognises the chunks on several threads, each with its own decoder as soon as one is loaded,
// longest chunks first so that the threads finish together. Each chunk is recognised from a fresh
// stream, so its words do not depend on the thread or on the chunks before it. Words come back in
// spoken order, in seconds from the start.
std::vector<TranscriptionSegment> recognizeChunks(DecoderPool& decoders, const std::vector<int16_t>& samples,
                                                  const std::vector<SpeechChunk>& chunks,
                                                  const std::atomic<bool>& cancelled)
{
    if (chunks.empty())
        return {};
    std::vector<size_t> order(chunks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return chunks[a].end - chunks[a].begin > chunks[b].end - chunks[b].begin;
    });

    std::vector<std::vector<TranscriptionSegment>> words(chunks.size());  // slot i written by one thread
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr firstError;  // guarded by errorMutex

    const auto work = [&] {
        std::unique_ptr<PocketSphinxDecoder> decoder;
        try {
            decoder = decoders.acquire();
            for (size_t n = next++; n < order.size() && !failed; n = next++) {
                const SpeechChunk& chunk = chunks[order[n]];
                auto found = decoder->recognize(samples.data() + chunk.begin, chunk.end - chunk.begin, cancelled);
                const double offset = double(chunk.begin) / speechSampleRate;
                for (auto& word : found) {
                    word.timestamp += offset;
                    if (keepsWord(chunk, word.timestamp, word.duration))
                        words[order[n]].push_back(std::move(word));
                }
            }
        } catch (...) {
            std::lock_guard lock(errorMutex);
            if (!firstError)
                firstError = std::current_exception();
            failed = true;
        }
        // A decoder stopped by a cancellation has ended its utterance and serves the next call.
        if (decoder)
            decoders.release(std::move(decoder));
    };
    const size_t threads = std::min(chunks.size(), decoders.parallelDecoders());
    std::vector<std::jthread> helpers;
    for (size_t i = 1; i < threads; ++i)
        helpers.push_back(startNamedThread("speech-decode", work));
    work();
    helpers.clear();  // joins
    if (firstError)
        std::rethrow_exception(firstError);

    std::vector<TranscriptionSegment> all;
    for (auto& chunkWords : words)
        all.insert(all.end(), std::make_move_iterator(chunkWords.begin()), std::make_move_iterator(chunkWords.end()));
    return all;
}

} // namespace

SpeechRecognizer::RecognitionError SpeechRecognizer::RecognitionError::cancelled()
{
    return {Kind::cancelled, "Speech recognition was cancelled."};
}

SpeechRecognizer::RecognitionError SpeechRecognizer::RecognitionError::unreadableAudio(const std::string& reason)
{
    return {Kind::unreadableAudio, "The audio could not be read for speech recognition (" + reason + ")."};
}

SpeechRecognizer::RecognitionError SpeechRecognizer::RecognitionError::modelUnavailable(const std::string& localeIdentifier)
{
    return {Kind::modelUnavailable, "The speech model for '" + localeIdentifier + "' could not be loaded."};
}

std::shared_ptr<SpeechRecognizer> SpeechRecognizer::make(const std::string& localeIdentifier)
{
    auto model = SpeechModel::installed(localeIdentifier);
    if (!model)
        return nullptr;
    return std::make_shared<SpeechRecognizer>(DecoderPool::forModel(*model));
}

bool SpeechRecognizer::isAvailable() const { return decoders_->model().isComplete(); }

std::unique_ptr<DecoderReservation> SpeechRecognizer::prepare() const
{
    // Half the decoders: a short clip needs no more, and the recognition loads the others once its
    // audio asks for them.
    return decoders_->reserve((decoders_->parallelDecoders() + 1) / 2);
}

std::shared_ptr<SpeechRecognitionTask> SpeechRecognizer::recognitionTask(std::filesystem::path audioURL,
                                                                         SpeechRecognitionTask::ResultHandler handler) const
{
    return std::make_shared<SpeechRecognitionTask>(decoders_, std::move(audioURL), std::move(handler));
}

SpeechRecognitionTask::SpeechRecognitionTask(std::shared_ptr<DecoderPool> decoders, std::filesystem::path audioURL,
                                             ResultHandler handler)
{
    thread_ = startNamedThread("speech", [this, decoders = std::move(decoders), audioURL = std::move(audioURL),
                                          handler = std::move(handler)]() mutable {
        run(std::move(decoders), std::move(audioURL), std::move(handler));
    });
}

SpeechRecognitionTask::~SpeechRecognitionTask()
{
    cancel();
    // The handler dropped the last reference; the thread touches nothing after it, and is
    // joined on the main thread, whatever else is gone by then.
    if (thread_.get_id() == std::this_thread::get_id())
        postToMain(QCoreApplication::instance(), [ending = std::make_shared<std::jthread>(std::move(thread_))] {});
}

void SpeechRecognitionTask::cancel() { cancelled_ = true; }

void SpeechRecognitionTask::run(std::shared_ptr<DecoderPool> decoders, std::filesystem::path audioURL,
                                ResultHandler handler)
{
    std::optional<SpeechRecognitionResult> result;
    std::exception_ptr error;
    try {
        const std::vector<int16_t> samples = decodeSpeechAudio(audioURL, cancelled_);
        const std::vector<SpeechChunk> chunks = splitAtSilences(samples);
        const auto reservation = decoders->reserve(chunks.size());
        result = SpeechRecognitionResult{true, recognizeChunks(*decoders, samples, chunks, cancelled_)};
        if (cancelled_)
            throw SpeechRecognizer::RecognitionError::cancelled();
    } catch (...) {
        result.reset();
        error = std::current_exception();
    }
    // Last step: the handler may release this task.
    handler(std::move(result), error);
}

} // namespace korvani
