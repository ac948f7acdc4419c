#pragma once

#include "SpeechModel.h"
#include "base/CHandle.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

// The loaded decoders of one locale, kept for the life of the process and lent to one thread
// at a time: the language model's scorer keeps per-search caches, so decoders cannot share one.
class DecoderPool {
public:
    static std::shared_ptr<DecoderPool> forModel(const SpeechModel& model);

    // How many decoders one recognition uses at most.
    static size_t parallelDecoders();

    // An idle decoder, or a newly loaded one when all are lent out.
    std::unique_ptr<PocketSphinxDecoder> acquire();
    void release(std::unique_ptr<PocketSphinxDecoder> decoder);

    explicit DecoderPool(SpeechModel model) : model_(std::move(model)) {}
    const SpeechModel& model() const { return model_; }

private:
    const SpeechModel model_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PocketSphinxDecoder>> idle_;  // guarded by mutex_
};

} // namespace korvani
