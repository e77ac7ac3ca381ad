/*
 * Builds and throws the CZRError for each kind of failure; an index error is a generic error with
 * fixed text.
 */
#include "sparse/sparse_raise.h"

#include "framework/zr_error.h"

namespace zr_sparse_detail {

void raiseGeneric(const char* message, const char* location) {
    throw CZRError(ERR_GENERIC, message, location);
}

void raiseNoMemory(const char* location) {
    throw CZRError(ERR_NO_MEMORY, nullptr, location);
}

void raiseIndexError(const char* location) {
    raiseGeneric("Index out of range", location);
}

}  // namespace zr_sparse_detail
