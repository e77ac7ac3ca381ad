// Named user-data blocks on host elements: fetching a private copy with its byte-order
// flag, field reads with byte reversal, 4-byte named integers, and the mailbox through which
// operators post messages to one another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/zr_bytes.h"
#include "saa.h"

// 4-byte named integers.
constexpr char ZR_LQ_ID[] = "ZR_LQ_ID";
constexpr char ZR_LQ_SOURCE_EMIT[] = "ZR_LQ_SOURCE_EMIT";
constexpr char ZR_LQ_CLEANED[] = "ZR_LQ_CLEANED";
constexpr char ZR_KS_ID[] = "ZR_KS_ID";
constexpr char ZR_KS_SOURCE_EMIT[] = "ZR_KS_SOURCE_EMIT";
constexpr char ZR_KS_CLEANED[] = "ZR_KS_CLEANED";
constexpr char ZR_KS_KESSET_ATTACHED[] = "ZR_KS_KESSET_ATTACHED";
constexpr char ZR_FORCE_TYPE_DATA[] = "ZR_FORCE_TYPE_DATA";

// The mailbox of a receiving operator's element.
constexpr char ZR_MESSAGE[] = "ZR_MESSAGE";

// Message codes of the mailbox protocol; the arguments name the member concerned.
enum ZRMessageCode : int32_t {
    MSG_NONE = 0,
    MSG_REFRESH = 1,
    MSG_SOURCE_ADDED = 10000,    // source id, id of the type it emits
    MSG_TYPE_ADDED = 10001,      // type id
    MSG_SOURCE_EMITS = 10002,    // source id, new type id
    MSG_SOURCE_REMOVED = 10003,  // source id
    MSG_TYPE_REMOVED = 10004,    // type id
    MSG_SOURCE_CHANGED = 10005,  // source id
    MSG_TYPE_CHANGED = 10006,    // type id
    MSG_KESSET_ATTACHED = 10007,
    MSG_KESSET_DETACHED = 10008,
    MSG_RERUN_FRAMES = 10009,
};

// The record under ZR_MESSAGE: three int32 in the writer's byte order. An empty mailbox is
// a 4-byte 0 or twelve zero bytes.
struct MailboxMessage {
    int32_t code = MSG_NONE;
    int32_t arg1 = 0;
    int32_t arg2 = 0;
};
constexpr size_t kMailboxMessageSize = 12;

// Writers write in the machine's own order; a block the host reports as foreign was written
// in the other one.
constexpr ZRByteOrder kZRNativeOrder =
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? ZRByteOrder::Big : ZRByteOrder::Little;
inline ZRByteOrder zrBlockOrder(bool foreign) {
    return foreign
               ? (kZRNativeOrder == ZRByteOrder::Little ? ZRByteOrder::Big : ZRByteOrder::Little)
               : kZRNativeOrder;
}

// Allocation failure text of the writers, shown at level 3 straight on the status bar.
constexpr const char* kZRAllocationMessage = "Allocation Problem in Save Default Parameter";

// Fetches a private copy of the block under key with the host's byte-order report; its size
// is block.size(). False when a host call fails or memory is short: foreign is then not
// written and block is empty.
bool getUserDataBlob(const SAA_Scene& scene, const SAA_Elem& element, bool& foreign,
                     std::vector<uint8_t>& block, const char* key);

// Copies n bytes from the cursor, in reverse order when foreign; false, nothing copied and
// the cursor failed, when fewer than n bytes remain.
bool readBlobBytes(CByteReader& cursor, void* destination, size_t n, bool foreign);
// Appends n bytes unchanged.
void putBlobBytes(CByteWriter& cursor, const void* source, size_t n);

// Replaces the block under key: destroys an existing non-empty one, then stores the bytes.
// Returns the host's status of the store, or 1 after the allocation message. A store the
// host refuses is said on the status bar: "Cannot store the user data <key>" (level 2).
int storeUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key,
                  const std::vector<uint8_t>& block);

// Stores a 4-byte integer; the host's status, or 1 when memory is short.
int setIntUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key, int32_t value);
// The stored 4-byte integer in this machine's order; the default when the block is absent,
// shorter than 4 bytes or a host call fails.
int32_t getIntUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key,
                       int32_t defaultValue);

// Replaces the element's mailbox by the message; false for a record naming no element
// (before any host call) and when the host refuses the store. The receiver is not evaluated.
bool postZrMessage(const SAA_Scene& scene, const SAA_Elem& element, const MailboxMessage& message);
// Whether the element carries a non-empty ZR_MESSAGE block (an empty mailbox is a 4-byte 0).
bool hasMessageMailbox(const SAA_Scene& scene, const SAA_Elem& element);
