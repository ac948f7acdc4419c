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

// The one error that means "the operation was cancelled".
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}
};

} // namespace korvani
