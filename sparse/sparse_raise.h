// Raising the kit's errors: every failure of the sparse algebra leaves through here.
#pragma once

namespace zr_sparse_detail {

// Throws CZRError(ERR_GENERIC, message, location); message may be null (absent).
[[noreturn]] void raiseGeneric(const char* message, const char* location);

// Throws CZRError(ERR_NO_MEMORY) with the location text alone.
[[noreturn]] void raiseNoMemory(const char* location);

// An index precondition that would otherwise corrupt memory.
[[noreturn]] void raiseIndexError(const char* location);

}  // namespace zr_sparse_detail
