// The locale's caches of single-byte maps: byte to UTF-16 per character set,
// and byte to byte per pair of character sets.
#include <cstring>
#include <new>

#include "utils/etc/ut_memory.h"
#include "utils/locale/ut_cvf_file.h"
#include "utils/locale/ut_icu_converters.h"
#include "utils/locale/ut_locale.h"

namespace {

constexpr size_t BYTE_VALUES = 256;
constexpr size_t LOW_HALF = 128;

bool is_single_byte(const UTCharsetInfo* charset) {
    return charset != nullptr && charset->max_bytes == 1;
}

// The low half maps to itself; the high half comes from the builder.
uint16_t* build_utf16_map(UTLocale& locale, const UTCharsetInfo* charset) {
    uint16_t* map = static_cast<uint16_t*>(ut_malloc(BYTE_VALUES * sizeof(uint16_t)));
    if (map == nullptr) return nullptr;
    for (size_t b = 0; b < LOW_HALF; ++b) map[b] = static_cast<uint16_t>(b);
    if (locale.copy_high_map(map + LOW_HALF, charset)) return map;
    ut_free(map);
    return nullptr;
}

uint8_t* build_byte_map(const uint8_t* high_half) {
    uint8_t* map = static_cast<uint8_t*>(ut_malloc(BYTE_VALUES));
    if (map == nullptr) return nullptr;
    for (size_t b = 0; b < LOW_HALF; ++b) map[b] = static_cast<uint8_t>(b);
    std::memcpy(map + LOW_HALF, high_half, UT_CVF_TABLE_SIZE);
    return map;
}

// Makes entry the ring's new head, just before the old one.
void insert_at_head(UTBytemapEntry*& head, UTBytemapEntry* entry) {
    if (head == nullptr) {
        entry->prev = entry->next = entry;
    } else {
        entry->next = head;
        entry->prev = head->prev;
        head->prev->next = entry;
        head->prev = entry;
    }
    head = entry;
}

UTBytemapEntry* find_in_ring(UTBytemapEntry* head, const UTCharsetInfo* target,
                             const UTCharsetInfo* source) {
    UTBytemapEntry* entry = head;
    while (entry != nullptr) {
        if (entry->source == source && entry->target == target) return entry;
        entry = entry->next != head ? entry->next : nullptr;
    }
    return nullptr;
}

}  // namespace

std::atomic<uint16_t*>* UTLocale::sbcs_map_slots() {
    std::atomic<uint16_t*>* slots = sbcs_maps.load(std::memory_order_relaxed);
    if (slots != nullptr) return slots;
    slots = static_cast<std::atomic<uint16_t*>*>(
        ut_malloc(UT_CHARSET_ID_LIMIT * sizeof(std::atomic<uint16_t*>)));
    if (slots == nullptr) return nullptr;
    for (size_t id = 0; id < UT_CHARSET_ID_LIMIT; ++id) new (&slots[id]) std::atomic<uint16_t*>(nullptr);
    sbcs_maps.store(slots, std::memory_order_release);
    return slots;
}

const uint16_t* UTLocale::sbcs_to_utf16_map(const UTCharsetInfo* charset) {
    if (charset == nullptr || charset->id >= UT_CHARSET_ID_LIMIT) return nullptr;
    // A slot once built never changes until the locale goes.
    std::atomic<uint16_t*>* slots = sbcs_maps.load(std::memory_order_acquire);
    uint16_t* map = slots != nullptr ? slots[charset->id].load(std::memory_order_acquire) : nullptr;
    if (map == nullptr) {
        UTLocaleLock lock(*this);
        slots = sbcs_map_slots();
        if (slots == nullptr) return nullptr;
        map = slots[charset->id].load(std::memory_order_relaxed);
        if (map == nullptr) {
            map = build_utf16_map(*this, charset);
            if (map == nullptr) map = UT_SBCS_MAP_FAILED;
            slots[charset->id].store(map, std::memory_order_release);
        }
    }
    return map != UT_SBCS_MAP_FAILED ? map : nullptr;
}

const UTBytemapEntry* UTLocale::find_bytemap(const UTCharsetInfo* target,
                                             const UTCharsetInfo* source, int use_file) {
    if (!is_single_byte(target) || !is_single_byte(source) || target == source) return nullptr;
    UTLocaleLock lock(*this);
    UTBytemapEntry*& head = bytemap_rings[source->id & (UT_BYTEMAP_RINGS - 1)];
    UTBytemapEntry* entry = find_in_ring(head, target, source);
    if (entry == nullptr) {
        // Every pair the file lacks is tried through ICU, so that a pair's
        // map does not depend on the pairs cached before it.
        uint8_t table[UT_CVF_TABLE_SIZE];
        bool made = (use_file && ut_read_cvf_map(table, target, source)) ||
                    ut_icu_bytemap(this, table, target, source);
        entry = static_cast<UTBytemapEntry*>(ut_malloc_zero(sizeof(UTBytemapEntry)));
        if (entry == nullptr) return nullptr;
        entry->source = source;
        entry->target = target;
        if (made && (entry->map = build_byte_map(table)) == nullptr) {
            ut_free(entry);  // out of memory: nothing is remembered
            return nullptr;
        }
        insert_at_head(head, entry);
    }
    return entry->map != nullptr ? entry : nullptr;
}
