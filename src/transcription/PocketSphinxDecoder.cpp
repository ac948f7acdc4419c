#include "PocketSphinxDecoder.h"

#include "SpeechAudio.h"
#include "SpeechRecognizer.h"
#include "base/ThreadName.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <thread>
#include <unordered_set>

namespace korvani {

namespace {

using RecognitionError = SpeechRecognizer::RecognitionError;
using Decoders = std::vector<std::unique_ptr<PocketSphinxDecoder>>;

// Samples fed per step; cancellation is checked between steps (about 0.1 s of work each).
constexpr size_t stepSamples = speechSampleRate / 4;

// The library logs every step of loading a model.
void quietLibrary()
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
}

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

// Writes the entries of the model's dictionary whose word (less a pronunciation's number) its
// language model knows. False when a part cannot be read or the file cannot be written.
bool writeKnownWords(const SpeechModel& model, const std::filesystem::path& target)
{
    quietLibrary();
    const CHandle<logmath_t, logmath_free> logMath(logmath_init(1.0001, 0, 0));
    const CHandle<ngram_model_t, ngram_model_free> languageModel(
        logMath ? ngram_model_read(nullptr, model.languageModel.c_str(), NGRAM_AUTO, logMath.get()) : nullptr);
    std::ifstream dictionary(model.dictionary);
    if (!languageModel || !dictionary)
        return false;
    std::unordered_set<std::string> known;
    const uint32 unigrams = ngram_model_get_counts(languageModel.get())[0];
    for (uint32 word = 0; word < unigrams; ++word)
        known.insert(ngram_word(languageModel.get(), int32(word)));
    std::ofstream out(target);
    for (std::string line; std::getline(dictionary, line);) {
        const std::string word = withoutVariant(line.substr(0, line.find_first_of(" \t")));
        if (known.count(word))
            out << line << '\n';
    }
    out.close();
    return !dictionary.bad() && out.good();
}

// Frees decoders and hands the memory back to the system. glibc keeps what is freed in a worker
// thread's arena unless its trim threshold is low at the moment of the free, and a decoder's large
// blocks (the language model alone is 25 MB) have raised that threshold above an arena's size.
// Nor does malloc_trim shorten a worker arena's top: a small block left in a fast bin next to the
// top, merged only by the trim itself, would keep the decoder's tens of megabytes behind it. So the
// fast bins are merged first and unused while the decoders go, and every free reaches the top.
void freeDecoders(Decoders decoders)
{
    if (decoders.empty())
        return;
    static std::mutex trimming;
    std::lock_guard lock(trimming);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    malloc_trim(0);
    mallopt(M_MXFAST, 0);
    decoders.clear();
    malloc_trim(0);
    mallopt(M_MXFAST, 64 * sizeof(size_t) / 4);  // glibc's default
    // Then the ceilings of glibc's own adjustment, which the model's blocks bring it close to.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

} // namespace

PocketSphinxDecoder::PocketSphinxDecoder(const SpeechModel& model)
{
    quietLibrary();
    const std::string hmm = model.acousticModel.string(), lm = model.languageModel.string(),
                      dict = model.dictionary.string();
    // Pruning, fewer Gaussians and a single search pass make recognition a few times faster than
    // the defaults at about the same accuracy; silence stays in the stream so that frames are times.
    const char* arguments[] = {"-hmm",     hmm.c_str(), "-lm",      lm.c_str(), "-dict",          dict.c_str(),
                               "-maxhmmpf", "3000",     "-topn",    "2",        "-fwdflat",       "no",
                               "-bestpath", "no",       "-remove_silence", "no"};
    const CHandle<cmd_ln_t, cmd_ln_free_r> config(
        cmd_ln_parse_r(nullptr, ps_args(), int(std::size(arguments)), const_cast<char**>(arguments), TRUE));
    decoder_.reset(config ? ps_init(config.get()) : nullptr);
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

size_t DecoderPool::defaultParallelDecoders()
{
    // Each decoder holds about 100 MB of model; beyond eight the gain is small.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

MemoryFile::MemoryFile() : descriptor_(memfd_create("korvani-words", MFD_CLOEXEC)) {}

std::filesystem::path MemoryFile::path() const { return "/proc/self/fd/" + std::to_string(descriptor_.get()); }

const SpeechModel& DecoderPool::decodingModel()
{
    std::call_once(dictionaryMade_, [this] {
        auto file = std::make_unique<MemoryFile>();
        if (!file->isOpen() || !writeKnownWords(model_, file->path()))
            return;
        decodingModel_.dictionary = file->path();
        dictionary_ = std::move(file);
    });
    return decodingModel_;
}

DecoderPool::~DecoderPool()
{
    std::vector<std::jthread> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& job : jobs)
        job.join();
}

std::unique_ptr<DecoderReservation> DecoderPool::reserve(size_t count)
{
    std::lock_guard lock(mutex_);
    ++reservations_;
    for (size_t have = idle_.size() + lent_ + loading_; have < std::min(count, parallelDecoders()); ++have) {
        ++loading_;
        startJob([this] { loadOne(); });
    }
    return std::unique_ptr<DecoderReservation>(new DecoderReservation(shared_from_this()));
}

DecoderReservation::~DecoderReservation() { pool_->endReservation(); }

void DecoderPool::endReservation()
{
    std::lock_guard lock(mutex_);
    if (--reservations_ > 0 || idle_.empty())
        return;
    // Freeing eight decoders takes a moment, and the last reservation may end on the main thread.
    auto unwanted = std::make_shared<Decoders>(std::move(idle_));
    idle_.clear();
    freeing_ += unwanted->size();
    startJob([this, unwanted] { discard(std::move(*unwanted)); });
}

void DecoderPool::discard(Decoders decoders)
{
    const size_t count = decoders.size();
    freeDecoders(std::move(decoders));
    std::lock_guard lock(mutex_);
    freeing_ -= count;
}

void DecoderPool::loadOne()
{
    std::unique_ptr<PocketSphinxDecoder> decoder;
    try {
        decoder = std::make_unique<PocketSphinxDecoder>(decodingModel());
    } catch (...) {
        // A waiting acquire then loads one itself and meets the error there.
    }
    Decoders unwanted;
    {
        std::lock_guard lock(mutex_);
        --loading_;
        if (decoder && reservations_ > 0)
            idle_.push_back(std::move(decoder));
        else if (decoder)
            unwanted.push_back(std::move(decoder));
        freeing_ += unwanted.size();
    }
    changed_.notify_all();
    discard(std::move(unwanted));
}

void DecoderPool::startJob(std::function<void()> job)
{
    // Jobs that have ended are joined here, the others when the pool goes.
    std::erase_if(jobs_, [this](std::jthread& thread) {
        if (std::find(endedJobs_.begin(), endedJobs_.end(), thread.get_id()) == endedJobs_.end())
            return false;
        thread.join();
        return true;
    });
    endedJobs_.clear();
    jobs_.push_back(startNamedThread("speech-pool", [this, job = std::move(job)] {
        job();
        std::lock_guard lock(mutex_);
        endedJobs_.push_back(std::this_thread::get_id());
    }));
}

std::unique_ptr<PocketSphinxDecoder> DecoderPool::acquire()
{
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return !idle_.empty() || loading_ < waiting_; });
        --waiting_;
        ++lent_;
        if (!idle_.empty()) {
            auto decoder = std::move(idle_.back());
            idle_.pop_back();
            return decoder;
        }
    }
    try {
        return std::make_unique<PocketSphinxDecoder>(decodingModel());
    } catch (...) {
        std::lock_guard lock(mutex_);
        --lent_;
        throw;
    }
}

void DecoderPool::release(std::unique_ptr<PocketSphinxDecoder> decoder)
{
    Decoders unwanted;
    {
        std::lock_guard lock(mutex_);
        --lent_;
        if (reservations_ > 0) {
            idle_.push_back(std::move(decoder));
            changed_.notify_all();
            return;
        }
        unwanted.push_back(std::move(decoder));
        ++freeing_;
    }
    discard(std::move(unwanted));
}

size_t DecoderPool::decoderCount() const
{
    std::lock_guard lock(mutex_);
    return idle_.size() + lent_ + loading_ + freeing_;
}

} // namespace korvani
