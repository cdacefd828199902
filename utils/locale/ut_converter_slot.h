#ifndef UT_CONVERTER_SLOT_H
#define UT_CONVERTER_SLOT_H
// In-place storage for one converter out of a fixed set of kinds; it never
// allocates.
#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "utils/locale/ut_charset_converter.h"

template <typename... Kinds>
class UTConverterSlot {
public:
    static constexpr size_t SIZE = std::max({sizeof(Kinds)...});
    static constexpr size_t ALIGNMENT = std::max({alignof(Kinds)...});

    UTConverterSlot() = default;
    ~UTConverterSlot() { destroy(); }
    UTConverterSlot(const UTConverterSlot&) = delete;
    UTConverterSlot& operator=(const UTConverterSlot&) = delete;

    // Destroys the held converter and constructs a Kind in its place.
    template <typename Kind, typename... Args>
    Kind* build(Args&&... args) {
        static_assert((std::is_same_v<Kind, Kinds> || ...), "not a kind of this slot");
        static_assert(sizeof(Kind) <= SIZE && alignof(Kind) <= ALIGNMENT, "slot too small");
        destroy();
        Kind* converter = new (storage_) Kind(std::forward<Args>(args)...);
        held_ = converter;
        return converter;
    }

    // Builds the candidates in turn and keeps the first valid one; null,
    // with the slot empty, when none is.
    template <typename... Candidates>
    CharsetConverterBase* build_first_valid(UTLocale* locale, const UTCharsetInfo* target,
                                            const UTCharsetInfo* source) {
        bool found = (build<Candidates>(locale, target, source)->valid || ...);
        if (!found) destroy();
        return held_;
    }

    void destroy() {
        if (held_ != nullptr) held_->~CharsetConverterBase();
        held_ = nullptr;
    }

    CharsetConverterBase* get() const { return held_; }

private:
    alignas(ALIGNMENT) unsigned char storage_[SIZE];
    CharsetConverterBase* held_ = nullptr;
};

#endif
