#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvani {

// Where the recognition model of one locale lies.
// "en-US" is the model of Debian's pocketsphinx-en-us; any other locale's model is installed by
// the user under <application data>/models/<locale identifier>/ as
//   acoustic-model/       the acoustic model folder (mdef, means, variances, … and feat.params)
//   language-model.lm.bin the language model, in PocketSphinx's binary format
//   dictionary.dict       the pronunciation dictionary
struct SpeechModel {
    std::string localeIdentifier;
    std::filesystem::path acousticModel;
    std::filesystem::path languageModel;
    std::filesystem::path dictionary;

    // The model installed for a locale, if all three parts are there.
    static std::optional<SpeechModel> installed(const std::string& localeIdentifier);
    // The folder that holds the model of a locale other than "en-US".
    static std::filesystem::path userFolder(const std::string& localeIdentifier);

    bool isComplete() const;
};

} // namespace korvani
