/*
 * Moves named byte blocks between host elements and local memory, with single integers and the
 * mailbox message built on top. Writers assemble a vector through CByteWriter and end in
 * storeUserData, which hands the host a malloc copy. Readers start with getUserDataBlob and carry
 * its foreign flag into readBlobBytes, where a field is turned into this machine's order.
 */
#include "framework/zr_user_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "framework/zr_context.h"

bool getUserDataBlob(const SAA_Scene& scene, const SAA_Elem& element, bool& foreign,
                     std::vector<uint8_t>& block, const char* key) {
    block.clear();
    int size = 0;
    if (SAA_elementGetUserDataSize(&scene, &element, key, &size) != SAA_SUCCESS || size < 0) {
        return false;
    }
    try {
        block.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    SAA_Boolean report = SAA_FALSE;
    if (SAA_elementGetUserData(&scene, &element, key, size, block.data(), &report) != SAA_SUCCESS) {
        block.clear();
        return false;
    }
    foreign = report != SAA_FALSE;
    return true;
}

bool readBlobBytes(CByteReader& cursor, void* destination, size_t n, bool foreign) {
    if (!cursor.bytes(destination, n)) {
        return false;
    }
    // The whole run is reversed, so n must be the width of a single field. A foreign 00 00 00 05
    // becomes 05 00 00 00, while reading three integers in one call would also swap their order.
    if (foreign && n >= 1) {
        uint8_t* d = static_cast<uint8_t*>(destination);
        std::reverse(d, d + n);
    }
    return true;
}

void putBlobBytes(CByteWriter& cursor, const void* source, size_t n) {
    cursor.bytes(source, n);
}

int storeUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key,
                  const std::vector<uint8_t>& block) {
    // The host takes the buffer and releases it with free(), so it must come from malloc.
    void* buffer = std::malloc(block.empty() ? 1 : block.size());
    // An empty block still asks for one byte, because malloc(0) may return null and would look
    // like a shortage here.
    if (buffer == nullptr) {
        SAA_statusBarSet(kZRAllocationMessage, SAA_STATUS_ERROR);
        return 1;
    }
    if (!block.empty()) {
        std::memcpy(buffer, block.data(), block.size());
    }
    // The new buffer is already filled at this point, so running out of memory leaves the old
    // record in place.
    int existing = 0;
    if (SAA_elementGetUserDataSize(&scene, &element, key, &existing) == SAA_SUCCESS &&
        existing != 0) {
        SAA_elementDestroyUserData(&scene, &element, key);
    }
    const SAA_Status status =
        SAA_elementSetUserData(&scene, &element, key, static_cast<int>(block.size()), 0, buffer);
    // A record the host did not keep is lost at the next save: whatever the caller does with
    // the status, the artist is told.
    if (status != SAA_SUCCESS) {
        const std::string line = std::string("Cannot store the user data ") + key;
        SAA_statusBarSet(line.c_str(), SAA_STATUS_WARNING);
    }
    return status;
}

int setIntUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key,
                   int32_t value) {
    std::vector<uint8_t> block;
    CByteWriter writer(block, kZRNativeOrder);
    putBlobBytes(writer, &value, sizeof value);
    return storeUserData(scene, element, key, block);
}

int32_t getIntUserData(const SAA_Scene& scene, const SAA_Elem& element, const char* key,
                       int32_t defaultValue) {
    bool foreign = false;
    std::vector<uint8_t> block;
    if (!getUserDataBlob(scene, element, foreign, block, key)) {
        return defaultValue;
    }
    CByteReader reader(block.data(), block.size(), zrBlockOrder(foreign));
    int32_t value = 0;
    // Only the first four bytes are read; a longer block is accepted and its rest ignored.
    if (!readBlobBytes(reader, &value, sizeof value, foreign)) {
        return defaultValue;
    }
    return value;
}

bool postZrMessage(const SAA_Scene& scene, const SAA_Elem& element, const MailboxMessage& message) {
    if (!zrNamesElement(element)) {
        return false;
    }
    std::vector<uint8_t> block;
    CByteWriter writer(block, kZRNativeOrder);
    // Code first, then the arguments, each as its own field so that a reader can reverse them one
    // by one; 3 x 4 bytes give kMailboxMessageSize.
    putBlobBytes(writer, &message.code, 4);
    putBlobBytes(writer, &message.arg1, 4);
    putBlobBytes(writer, &message.arg2, 4);
    return storeUserData(scene, element, ZR_MESSAGE, block) == SAA_SUCCESS;
}

bool hasMessageMailbox(const SAA_Scene& scene, const SAA_Elem& element) {
    if (!zrNamesElement(element)) {
        return false;
    }
    // The size counts as 0 unless the host writes it; its status is not consulted.
    int size = 0;
    SAA_elementGetUserDataSize(&scene, &element, ZR_MESSAGE, &size);
    // True says that a mailbox exists, not that a message waits: a stored 4-byte 0 has size 4 and
    // counts.
    return size > 0;
}
