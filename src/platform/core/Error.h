#pragma once

#include <exception>
#include <optional>
#include <string>

namespace zelvo {

// The one error type of the program: a domain, a code and the Spanish text the user sees.
// Operations that can fail throw it; callbacks that report a failure across threads carry
// std::optional<Error>. logText() is the form the diagnostic log uses: "domain code description".
class Error : public std::exception {
public:
    Error(std::string domain, int code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }
    std::string logText() const { return domain_ + " " + std::to_string(code_) + " " + description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const Error& other) const {
        return domain_ == other.domain_ && code_ == other.code_ && description_ == other.description_;
    }

private:
    std::string domain_;
    int code_;
    std::string description_;
};

using MaybeError = std::optional<Error>;

} // namespace zelvo
