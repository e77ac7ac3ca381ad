// What every entry point does the same way with the host: no exception reaches it, a new
// instance is bound and a bound one fetched alike, a save writes its record before and takes
// the save-only record away after, and cleanup frees through the library's registry of bound
// instances even when the host cannot give the instance back.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "framework/zr_context.h"
#include "saa.h"

// The body's status, or the host's failure status for any exception it lets out. For entry
// points and dialog callbacks alike (both answer the host with an int status).
template <class Body>
auto zrGuard(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return SAA_FAILURE;
    }
}

// An entry point with the host's signature that runs Entry under zrGuard.
template <SAA_Status (*Entry)(SAA_CustomContext)>
SAA_Status zrGuarded(SAA_CustomContext ctx) noexcept {
    return zrGuard([ctx] { return Entry(ctx); });
}

// The context's instance data as a T; op is null whenever the host refuses (its status is
// returned) or holds no instance (success is returned).
template <class T>
SAA_Status zrFetchInstance(SAA_CustomContext ctx, T*& op) {
    op = nullptr;
    void* data = nullptr;
    const SAA_Status status = SAA_customContextGetInstanceData(ctx, &data);
    if (status == SAA_SUCCESS) {
        op = static_cast<T*>(data);
    }
    return status;
}

// The fetch and its refusal in one: the instance, or null with status set to what the entry
// returns then, the host's status when it refused, else whenUnbound. status is SAA_SUCCESS
// with an instance.
template <class T>
T* zrEntryInstance(SAA_CustomContext ctx, SAA_Status& status,
                   SAA_Status whenUnbound = SAA_FAILURE) {
    T* op = nullptr;
    status = zrFetchInstance(ctx, op);
    if (status == SAA_SUCCESS && op == nullptr) {
        status = whenUnbound;
    }
    return op;
}

// A new T (made from args) bound to the context by its init, with the icon read when withIcon;
// null, with nothing bound to the context, when memory is short or the host refuses.
template <class T, class... Args>
T* zrBindNewInstance(SAA_CustomContext ctx, bool withIcon, Args&&... args) {
    std::unique_ptr<T> op(new (std::nothrow) T(std::forward<Args>(args)...));
    if (op == nullptr) {
        return nullptr;
    }
    if (!op->init(ctx, withIcon)) {
        // The context may hold the instance already: it must not keep a freed one.
        op.reset();
        SAA_customContextSetInstanceData(ctx, nullptr);
        return nullptr;
    }
    return op.release();
}

// Deletes the instance and unbinds the context: the end of every cleanup.
void zrReleaseBound(SAA_CustomContext ctx, CZRContext* op);

// The cleanup entry: the instance the host gives back, else the one this library bound to the
// context; release(op) runs on it, then it is deleted and the context unbound, also when
// release throws. Success without an instance; release's status otherwise.
template <class T, class Release>
SAA_Status zrCleanupEntry(SAA_CustomContext ctx, Release&& release) {
    T* op = zrCleanupInstance<T>(ctx);
    if (op == nullptr) {
        return SAA_SUCCESS;
    }
    struct Unbind {
        SAA_CustomContext ctx;
        T* op;
        ~Unbind() { zrReleaseBound(ctx, op); }
    } unbind{ctx, op};
    return release(*op);
}

// The cleanup entry of an instance with nothing of its own to release.
template <class T>
SAA_Status zrCleanupEntry(SAA_CustomContext ctx) {
    return zrCleanupEntry<T>(ctx, [](T&) { return SAA_SUCCESS; });
}

// Takes away the record under key when the element carries one; a record the host does not
// report is left as it is.
void zrDropUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key);

// The save entry's two states on the fetched instance (none bound is success): save before
// writes the record (write(op) false is the host's failure), save after takes away the record
// under saveOnlyKey that only a saved scene carries. A refused state read is returned.
template <class T, class Write>
SAA_Status zrSaveEntry(SAA_CustomContext ctx, const char* saveOnlyKey, Write&& write) {
    SAA_Status status = SAA_SUCCESS;
    T* op = zrEntryInstance<T>(ctx, status, SAA_SUCCESS);
    if (op == nullptr) {
        return status;
    }
    int state = 0;
    status = SAA_customContextGetState(ctx, &state);
    if (status != SAA_SUCCESS) {
        return status;
    }
    if (state == SAA_STATE_SAVE_BEFORE) {
        return write(*op) ? SAA_SUCCESS : SAA_FAILURE;
    }
    if (state == SAA_STATE_SAVE_AFTER) {
        zrDropUserData(op->scene, op->icon, saveOnlyKey);
    }
    return SAA_SUCCESS;
}
