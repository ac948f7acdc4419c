#include "PocketSphinxDecoder.h"

#include "SpeechAudio.h"
#include "SpeechRecognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <map>
#include <thread>

namespace korvani {

namespace {

using RecognitionError = SpeechRecognizer::RecognitionError;

// Samples fed per step; cancellation is checked between steps (about 0.1 s of work each).
constexpr size_t stepSamples = speechSampleRate / 4;

// Word tokens of the recogniser that are not words: sentence and silence markers, noise fillers.
bool isWord(const std::string& token)
{
    return !token.empty() && token[0] != '<' && token[0] != '[' && token.rfind("++", 0) != 0;
}

// "the(2)" names the second pronunciation of "the".
std::string withoutVariant(std::string token)
{
    if (token.size() > 3 && token.back() == ')') {
        const auto open = token.rfind('(');
        if (open != std::string::npos && open > 0 &&
            std::all_of(token.begin() + long(open) + 1, token.end() - 1, [](char c) { return c >= '0' && c <= '9'; }))
            token.erase(open);
    }
    return token;
}

// The stretch's mean cepstrum: the recogniser normalises each stretch by its own mean, as its batch
// mode does for a whole file, while still taking the samples step by step.
std::vector<mfcc_t> meanCepstrum(ps_decoder_t* decoder, const int16_t* samples, size_t count)
{
    fe_t* frontEnd = ps_get_fe(decoder);
    const int width = fe_get_output_size(frontEnd);
    std::vector<mfcc_t> mean(size_t(width), 0);
    fe_start_utt(frontEnd);
    const int16* input = samples;
    size_t remaining = count;
    int32 frames = 0;
    fe_process_frames(frontEnd, nullptr, &remaining, nullptr, &frames, nullptr);
    std::vector<mfcc_t> storage(size_t(frames + 1) * size_t(width));
    std::vector<mfcc_t*> rows(size_t(frames + 1));
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = storage.data() + r * size_t(width);
    remaining = count;
    int32 produced = frames;
    fe_process_frames(frontEnd, &input, &remaining, rows.data(), &produced, nullptr);
    int32 last = 0;
    fe_end_utt(frontEnd, rows[size_t(produced)], &last);
    produced += last;
    if (produced == 0)
        return {};
    for (int32 r = 0; r < produced; ++r)
        for (int c = 0; c < width; ++c)
            mean[size_t(c)] += rows[size_t(r)][c] / mfcc_t(produced);
    return mean;
}

} // namespace

PocketSphinxDecoder::PocketSphinxDecoder(const SpeechModel& model)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    const std::string hmm = model.acousticModel.string(), lm = model.languageModel.string(),
                      dict = model.dictionary.string();
    // Pruning, fewer Gaussians and a single search pass make recognition a few times faster than
    // the defaults at about the same accuracy; silence stays in the stream so that frames are times.
    const char* arguments[] = {"-hmm",     hmm.c_str(), "-lm",      lm.c_str(), "-dict",          dict.c_str(),
                               "-maxhmmpf", "3000",     "-topn",    "2",        "-fwdflat",       "no",
                               "-bestpath", "no",       "-remove_silence", "no"};
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int(std::size(arguments)), const_cast<char**>(arguments), TRUE);
    decoder_.reset(config ? ps_init(config) : nullptr);
    if (config)
        cmd_ln_free_r(config);
    if (!decoder_)
        throw RecognitionError::modelUnavailable(model.localeIdentifier);
    framesPerSecond_ = cmd_ln_int32_r(ps_get_config(decoder_.get()), "-frate");
}

void PocketSphinxDecoder::release(ps_decoder_s* decoder) { ps_free(decoder); }

std::vector<TranscriptionSegment> PocketSphinxDecoder::recognize(const int16_t* samples, size_t count,
                                                                const std::atomic<bool>& cancelled)
{
    // Every stretch starts from a fresh stream, so the words do not depend on which stretches
    // this decoder heard before.
    ps_start_stream(decoder_.get());
    const std::vector<mfcc_t> mean = meanCepstrum(decoder_.get(), samples, count);
    if (mean.empty())
        return {};
    ps_start_stream(decoder_.get());  // frame numbers count from the stretch's start again
    cmn_live_set(ps_get_feat(decoder_.get())->cmn_struct, mean.data());
    ps_start_utt(decoder_.get());
    for (size_t offset = 0; offset < count; offset += stepSamples) {
        if (cancelled) {
            ps_end_utt(decoder_.get());
            throw RecognitionError::cancelled();
        }
        ps_process_raw(decoder_.get(), samples + offset, std::min(stepSamples, count - offset), FALSE, FALSE);
    }
    ps_end_utt(decoder_.get());

    std::vector<TranscriptionSegment> words;
    for (ps_seg_t* segment = ps_seg_iter(decoder_.get()); segment; segment = ps_seg_next(segment)) {
        const std::string token = ps_seg_word(segment);
        if (!isWord(token))
            continue;
        int first = 0, last = 0;
        ps_seg_frames(segment, &first, &last);
        words.push_back({withoutVariant(token), first / framesPerSecond_, (last + 1 - first) / framesPerSecond_});
    }
    return words;
}

std::shared_ptr<DecoderPool> DecoderPool::forModel(const SpeechModel& model)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<DecoderPool>> pools;  // guarded by mutex
    std::lock_guard lock(mutex);
    auto& pool = pools[model.localeIdentifier];
    if (!pool)
        pool = std::make_shared<DecoderPool>(model);
    return pool;
}

size_t DecoderPool::parallelDecoders()
{
    // Each decoder holds about 100 MB of model; beyond eight the gain is small.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

std::unique_ptr<PocketSphinxDecoder> DecoderPool::acquire()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto decoder = std::move(idle_.back());
            idle_.pop_back();
            return decoder;
        }
    }
    return std::make_unique<PocketSphinxDecoder>(model_);
}

void DecoderPool::release(std::unique_ptr<PocketSphinxDecoder> decoder)
{
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(decoder));
}

} // namespace korvani
