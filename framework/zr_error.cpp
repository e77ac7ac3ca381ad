/*
 * Turns error codes into fixed texts and fills and prints the exception that carries a code with
 * an optional message and location.
 */
#include "framework/zr_error.h"

namespace {
// Indexed by code, so the order must follow ZRErrorCode; entry 0 is empty.
const char* const kErrorTexts[kZRErrorCount] = {
    "",
    "Generic error occurred",
    "Not enough memory",
    "Can't open file",
    "Can't write file",
    "Can't read file",
    "Bad oriented edges",
};
}  // namespace

const char* zrErrorText(int code) {
    if (code < 0 || code >= kZRErrorCount) {
        return "Unknown error";
    }
    return kErrorTexts[code];
}

CZRError::CZRError(int code, const char* message, const char* location) : code_(code) {
    // The text is copied, so the caller's buffer may go away.
    if (message) {
        message_.emplace(message);
    }
    if (location) {
        location_.emplace(location);
    }
}

void CZRError::print(std::FILE* file, bool withMessage) const {
    if (!file) {
        return;
    }
    std::fprintf(file, "%s\n", zrErrorText(code_));
    if (withMessage && message_) {
        std::fprintf(file, "%s\n", message_->c_str());
    }
}
