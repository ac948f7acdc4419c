/*
 * Maps a locale identifier to the three paths of its recognition model and hands the model out
 * only if they exist. en-US resolves to a fixed system folder, other identifiers to a folder under
 * the application data location. Any other identifier is vetted before it becomes part of a path,
 * and the disk is checked last.
 */
#include "SpeechModel.h"

#include <QStandardPaths>

namespace korvani {

namespace {

const std::filesystem::path debianModel = "/usr/share/pocketsphinx/model/en-us";

bool isPlainName(const std::string& identifier)
{
    // A locale identifier names one folder; anything that could walk elsewhere has no model.
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find_first_of("/\\") == std::string::npos && identifier.find('\0') == std::string::npos;
}

} // namespace

// Joins the identifier in as it is, so a caller must vet it first, as installed() does with
// isPlainName.
std::filesystem::path SpeechModel::userFolder(const std::string& localeIdentifier)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::filesystem::path(base.toStdString()) / "models" / localeIdentifier;
}

std::optional<SpeechModel> SpeechModel::installed(const std::string& localeIdentifier)
{
    SpeechModel model;
    model.localeIdentifier = localeIdentifier;
    if (localeIdentifier == "en-US") {
        model.acousticModel = debianModel / "en-us";
        model.languageModel = debianModel / "en-us.lm.bin";
        model.dictionary = debianModel / "cmudict-en-us.dict";
    } else if (isPlainName(localeIdentifier)) {
        const auto folder = userFolder(localeIdentifier);
        model.acousticModel = folder / "acoustic-model";
        model.languageModel = folder / "language-model.lm.bin";
        model.dictionary = folder / "dictionary.dict";
    } else {
        return std::nullopt;
    }
    if (!model.isComplete())
        return std::nullopt;
    return model;
}

bool SpeechModel::isComplete() const
{
    // The error_code overloads return false for a missing path instead of throwing.
    std::error_code error;
    return std::filesystem::is_directory(acousticModel, error) && std::filesystem::is_regular_file(languageModel, error) &&
           std::filesystem::is_regular_file(dictionary, error);
}

} // namespace korvani
