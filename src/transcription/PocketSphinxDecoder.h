#pragma once

#include "SpeechModel.h"
#include "base/CHandle.h"
#include "base/FileDescriptor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ps_decoder_s;

namespace korvani {

struct TranscriptionSegment;

// One PocketSphinx decoder with its own copy of a locale's model. Used by one thread at a time.
class PocketSphinxDecoder {
public:
    // Throws SpeechRecognizer::RecognitionError when the model cannot be loaded.
    explicit PocketSphinxDecoder(const SpeechModel& model);

    // Recognises one stretch of 16 kHz speech as one utterance. Words only, times in seconds from
    // the stretch's first sample. Throws RecognitionError::cancelled() once `cancelled` is set.
    std::vector<TranscriptionSegment> recognize(const int16_t* samples, size_t count, const std::atomic<bool>& cancelled);

private:
    // PocketSphinx's own header stays out of this one.
    static void release(ps_decoder_s* decoder);

    CHandle<ps_decoder_s, release> decoder_;
    double framesPerSecond_;
};

class DecoderPool;

// A file that lives in memory only, unnamed, so that no one clears it away from under its owner;
// its path names it for this process while the owner lives.
class MemoryFile {
public:
    MemoryFile();
    bool isOpen() const { return descriptor_.get() >= 0; }
    std::filesystem::path path() const;

private:
    FileDescriptor descriptor_;
};

// Keeps a pool's decoders loaded while it lives (see DecoderPool::reserve).
class DecoderReservation {
public:
    ~DecoderReservation();
    DecoderReservation(const DecoderReservation&) = delete;
    DecoderReservation& operator=(const DecoderReservation&) = delete;

private:
    friend class DecoderPool;
    explicit DecoderReservation(std::shared_ptr<DecoderPool> pool) : pool_(std::move(pool)) {}
    std::shared_ptr<DecoderPool> pool_;
};

// The loaded decoders of one locale, lent to one thread at a time: the language model's scorer
// keeps per-search caches, so decoders cannot share one. A decoder takes a third of a second or
// more to load and holds about 100 MB, so the pool loads them ahead, on threads of its own, for
// whoever has reserved them, and frees them all once the last reservation has ended.
class DecoderPool : public std::enable_shared_from_this<DecoderPool> {
public:
    static std::shared_ptr<DecoderPool> forModel(const SpeechModel& model);

    // How many decoders one recognition uses at most, unless a pool is made with its own count.
    static size_t defaultParallelDecoders();
    size_t parallelDecoders() const { return parallelDecoders_; }

    // Starts loading as many decoders as it takes to have `count` (at most parallelDecoders()).
    std::unique_ptr<DecoderReservation> reserve(size_t count);

    // An idle decoder; else one being loaded, once it is ready; else one loaded on the calling
    // thread (which throws SpeechRecognizer::RecognitionError when the model cannot be loaded).
    // Called while a reservation lives.
    std::unique_ptr<PocketSphinxDecoder> acquire();
    void release(std::unique_ptr<PocketSphinxDecoder> decoder);

    // Decoders being loaded, lent out, idle or being freed.
    size_t decoderCount() const;

    explicit DecoderPool(SpeechModel model, size_t parallelDecoders = defaultParallelDecoders())
        : model_(std::move(model)), decodingModel_(model_), parallelDecoders_(std::max<size_t>(parallelDecoders, 1))
    {
    }
    // Waits for the pool's threads.
    ~DecoderPool();
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;
    const SpeechModel& model() const { return model_; }
    // The model the decoders load: the locale's, but with a dictionary of only the words that its
    // language model knows (the others are never recognised), which a decoder loads in about two
    // thirds of the time. Made on the first load; the locale's own dictionary if that fails.
    const SpeechModel& decodingModel();

private:
    friend class DecoderReservation;
    void endReservation();
    void loadOne();
    void discard(std::vector<std::unique_ptr<PocketSphinxDecoder>> decoders);
    void startJob(std::function<void()> job);  // mutex_ held

    const SpeechModel model_;
    std::once_flag dictionaryMade_;
    SpeechModel decodingModel_;               // written once, under dictionaryMade_
    std::unique_ptr<MemoryFile> dictionary_;  // written once, under dictionaryMade_
    const size_t parallelDecoders_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;                         // idle_ or loading_ changed
    std::vector<std::unique_ptr<PocketSphinxDecoder>> idle_;  // guarded by mutex_
    size_t lent_ = 0;                                         // guarded by mutex_
    size_t loading_ = 0;                                      // guarded by mutex_
    size_t waiting_ = 0;                                      // acquire calls waiting; guarded by mutex_
    size_t freeing_ = 0;                                      // guarded by mutex_
    size_t reservations_ = 0;                                 // guarded by mutex_
    std::vector<std::jthread> jobs_;                          // guarded by mutex_
    std::vector<std::thread::id> endedJobs_;                  // not joined yet; guarded by mutex_
};

} // namespace korvani
