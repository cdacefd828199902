// Sort-key prefixes of bounded size for UTF-16, single-byte and UTF-8 text,
// and the comparison of two single-byte texts.
#include <stdlib.h>
#include <string.h>
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#include <unicode/ustring.h>

#include "utils/locale/ut_icu_entry_points.h"

namespace {

// Produces the leading bytes of an ICU sort key, cut to the caller's buffer. Each prefix function
// checks its arguments, brings its text to UTF-16 where it is not that already, and hands it to
// key_prefix. That either builds the whole key and copies its start, or asks ICU for the bytes
// part by part. A cut key is reported as U_INDEX_OUTOFBOUNDS_ERROR together with the count of
// bytes written. The comparison instead walks both texts through iterators and needs no converted
// copy.
constexpr int32_t STACK_UNITS = 1024;
constexpr int32_t STACK_KEY = 1024;

// Storage of n items, on the stack when few enough.
template <typename T, int32_t STACK>
class ScratchBuffer {
public:
    // A failed malloc leaves data() null, so callers test it before use. With STACK_UNITS, 1024
    // UChars stay inside the object and 1025 go to the heap.
    explicit ScratchBuffer(int32_t n)
        : data_(n <= STACK ? stack_ : static_cast<T*>(malloc(sizeof(T) * size_t(n)))) {}
    ~ScratchBuffer() {
        if (data_ != stack_) free(data_);
    }
    // data_ may point into the object's own stack_, so a copy would refer to another object's
    // storage or free the same block twice.
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    T* data() { return data_; }

private:
    T stack_[STACK];
    T* data_;
};

// Null text is refused even with length 0. A null key passes only with key_size 0, which lets a
// caller ask whether there are any key bytes at all. Length -1 means zero-terminated.
bool arguments_bad(const UCollator* collator, const void* text, int32_t length,
                   const uint8_t* key, uint32_t key_size) {
    return collator == nullptr || text == nullptr || length < -1 ||
           (key == nullptr && key_size != 0);
}

// Copies the first bytes of the whole key (length with its final 0).
int32_t copy_key_prefix(const uint8_t* whole, int32_t length, uint8_t* key, uint32_t key_size,
                        UErrorCode* err) {
    // The caller has made sure that length is at least 1, so this cannot wrap. With length 11 and
    // key_size 5, key_length is 10, five bytes are copied and the error is set; with key_size 10
    // everything fits and err stays as it was.
    uint32_t key_length = static_cast<uint32_t>(length - 1);
    uint32_t n = key_length < key_size ? key_length : key_size;
    // key may be null when key_size is 0, and memcpy must not be given a null pointer.
    if (n > 0) memcpy(key, whole, n);
    if (key_length > key_size) *err = U_INDEX_OUTOFBOUNDS_ERROR;
    return static_cast<int32_t>(n);
}

int32_t full_key_prefix(const UCollator* collator, const UChar* text, int32_t length,
                        uint8_t* key, uint32_t key_size, UErrorCode* err) {
    uint8_t stack[STACK_KEY];
    // ucol_getSortKey returns the size the whole key needs, final 0 included, even when the buffer
    // is too small, so this one call either finishes the work or gives the size to allocate.
    int32_t needed = ucol_getSortKey(collator, text, length, stack, STACK_KEY);
    if (needed <= 0) {
        *err = U_INTERNAL_PROGRAM_ERROR;
        return 0;
    }
    if (needed <= STACK_KEY) return copy_key_prefix(stack, needed, key, key_size, err);
    // needed is above 1024 here, so the storage always comes from the heap and the in-object part
    // is kept to one byte.
    ScratchBuffer<uint8_t, 1> whole(needed);
    if (whole.data() == nullptr) {
        *err = U_MEMORY_ALLOCATION_ERROR;
        return 0;
    }
    if (ucol_getSortKey(collator, text, length, whole.data(), needed) != needed) {
        *err = U_INTERNAL_PROGRAM_ERROR;
        return 0;
    }
    return copy_key_prefix(whole.data(), needed, key, key_size, err);
}

// Builds only as much of the key as fits, plus one byte to learn whether
// the key goes on.
int32_t partial_key_prefix(const UCollator* collator, const UChar* text, int32_t length,
                           uint8_t* key, uint32_t key_size, UErrorCode* err) {
    UCharIterator iter;
    uiter_setString(&iter, text, length);
    // ICU keeps its position in the key here between calls. It must be zero for the first part and
    // be passed on untouched to the next.
    uint32_t state[2] = {0, 0};
    int32_t wanted = key_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(key_size);
    int32_t n = wanted > 0 ? ucol_nextSortKeyPart(collator, &iter, state, key, wanted, err) : 0;
    // Fewer bytes than asked for means the key has ended, so no probe is needed. With key_size 0
    // this test is false, and the probe below decides whether the key was cut.
    if (U_FAILURE(*err) || n < wanted) return n;
    uint8_t more;
    if (ucol_nextSortKeyPart(collator, &iter, state, &more, 1, err) > 0 && U_SUCCESS(*err))
        *err = U_INDEX_OUTOFBOUNDS_ERROR;
    return n;
}

int32_t key_prefix(const UCollator* collator, const UChar* text, int32_t length, uint8_t* key,
                   uint32_t key_size, UBool full_key, UErrorCode* err) {
    // A separate status keeps a warning already in *err from being lost when this call has nothing
    // to report.
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = full_key ? full_key_prefix(collator, text, length, key, key_size, &status)
                         : partial_key_prefix(collator, text, length, key, key_size, &status);
    if (status != U_ZERO_ERROR) *err = status;
    // U_INDEX_OUTOFBOUNDS_ERROR counts as a failure in ICU, but here it only marks a cut key whose
    // n bytes are valid. Any other failure gives 0.
    return U_FAILURE(status) && status != U_INDEX_OUTOFBOUNDS_ERROR ? 0 : n;
}

int32_t byte_length(const char* text, int32_t length) {
    return length == -1 ? static_cast<int32_t>(strlen(text)) : length;
}

}  // namespace

extern "C" INTLCORE_EXPORT int32_t ucol_getSortKeyPrefix(const UCollator* collator,
                                                         const UChar* text, int32_t length,
                                                         uint8_t* key, uint32_t key_size,
                                                         UBool full_key, UErrorCode* err) {
    if (err == nullptr || U_FAILURE(*err)) return 0;
    if (arguments_bad(collator, text, length, key, key_size)) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    return key_prefix(collator, text, length, key, key_size, full_key, err);
}

extern "C" INTLCORE_EXPORT int32_t ucol_getSortKeyPrefixSBCS(const UCollator* collator,
                                                             const char* text, int32_t length,
                                                             uint8_t* key, uint32_t key_size,
                                                             const UChar* byte_map,
                                                             UBool full_key, UErrorCode* err) {
    if (err == nullptr || U_FAILURE(*err)) return 0;
    if (arguments_bad(collator, text, length, key, key_size) || byte_map == nullptr) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    int32_t n = byte_length(text, length);
    ScratchBuffer<UChar, STACK_UNITS> units(n);
    if (units.data() == nullptr) {
        *err = U_MEMORY_ALLOCATION_ERROR;
        return 0;
    }
    // Without the cast, a byte such as 0xDF would be negative where char is signed and would index
    // before the map.
    for (int32_t i = 0; i < n; ++i) units.data()[i] = byte_map[static_cast<uint8_t>(text[i])];
    return key_prefix(collator, units.data(), n, key, key_size, full_key, err);
}

extern "C" INTLCORE_EXPORT int32_t ucol_getSortKeyPrefixUTF8(const UCollator* collator,
                                                             const char* text, int32_t length,
                                                             uint8_t* key, uint32_t key_size,
                                                             UBool full_key, UErrorCode* err) {
    if (err == nullptr || U_FAILURE(*err)) return 0;
    if (arguments_bad(collator, text, length, key, key_size)) {
        *err = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    int32_t n = byte_length(text, length);
    // A UTF-8 text never has more UTF-16 units than bytes.
    ScratchBuffer<UChar, STACK_UNITS> units(n);
    if (units.data() == nullptr) {
        *err = U_MEMORY_ALLOCATION_ERROR;
        return 0;
    }
    int32_t unit_count = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The capacity is exactly n, so ASCII text fills it and leaves no room for a terminator. ICU
    // then gives a warning, which is no failure and stays in the local status.
    u_strFromUTF8WithSub(units.data(), n, &unit_count, text, n, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        *err = status;
        return 0;
    }
    return key_prefix(collator, units.data(), unit_count, key, key_size, full_key, err);
}

extern "C" INTLCORE_EXPORT int32_t ucol_strcoll_sbcs(const UCollator* collator,
                                                     const UChar* byte_map, const char* left,
                                                     uint32_t left_length, const char* right,
                                                     uint32_t right_length) {
    if (collator == nullptr || byte_map == nullptr || (left == nullptr && left_length != 0) ||
        (right == nullptr && right_length != 0))
        return UCOL_LESS;
    IntlFragmentedIterator a, b;
    uiter_setFragmentedSBCS(&a.iter, reinterpret_cast<const uint8_t*>(left), left_length,
                            left_length, nullptr, nullptr, byte_map);
    uiter_setFragmentedSBCS(&b.iter, reinterpret_cast<const uint8_t*>(right), right_length,
                            right_length, nullptr, nullptr, byte_map);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = ucol_strcollIter(collator, &a.iter, &b.iter, &status);
    // With no error parameter, an ICU failure is returned as UCOL_LESS, as null arguments are
    // above.
    return U_SUCCESS(status) ? result : UCOL_LESS;
}
