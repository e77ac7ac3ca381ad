// CZRError: the one exception type of the system, thrown by value, caught by reference.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

enum ZRErrorCode {
    ERR_GENERIC = 1,
    ERR_NO_MEMORY = 2,
    ERR_OPEN_FILE = 3,
    ERR_WRITE_FILE = 4,
    ERR_READ_FILE = 5,
    ERR_BAD_EDGES = 6,
};

// Number of entries of the error table (codes 0 to 6).
constexpr int kZRErrorCount = 7;

// The table's text of a code; codes outside the table give "Unknown error".
const char* zrErrorText(int code);

class CZRError {
public:
    // A null message or location is kept as absent.
    explicit CZRError(int code, const char* message = nullptr, const char* location = nullptr);
    CZRError(const CZRError&) = default;
    CZRError& operator=(const CZRError&) = default;
    CZRError(CZRError&&) = default;
    CZRError& operator=(CZRError&&) = default;
    ~CZRError() = default;

    int code() const { return code_; }
    // Null when absent.
    const char* message() const { return message_ ? message_->c_str() : nullptr; }
    const char* location() const { return location_ ? location_->c_str() : nullptr; }

    // Writes the code's text as one line, then the message as one line when withMessage
    // is set and there is a message. The location is for debuggers, never printed.
    void print(std::FILE* file, bool withMessage) const;

private:
    int code_;
    std::optional<std::string> message_;
    std::optional<std::string> location_;
};
