#pragma once

#include <exception>
#include <string>

namespace korvani {

// Base of every error the program throws; description() is the text a user sees.
class Error : public std::exception {
public:
    explicit Error(std::string description) : description_(std::move(description)) {}
    virtual std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// The errors of one part of the program: each tells its kind, and its factories give the text.
// A class derives from it with its own kinds and makes its errors only through its factories.
template <typename KindType>
class KindedError : public Error {
public:
    using Kind = KindType;
    Kind kind() const { return kind_; }

protected:
    KindedError(Kind kind, std::string description) : Error(std::move(description)), kind_(kind) {}

private:
    Kind kind_;
};

// The text of the exception being handled, whatever its type: an Error's description, otherwise
// `failed` with what the exception says. Only inside a catch block.
inline std::string currentFailureText(const std::string& failed)
{
    try {
        throw;
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return failed + ": " + error.what();
    } catch (...) {
        return failed + ".";
    }
}

// The one error that means "the operation was cancelled".
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

} // namespace korvani
