#ifndef UT_CODEC_CHOICE_H
#define UT_CODEC_CHOICE_H
// The implementation a codec runs: code for the processor's own instructions
// where it has them, the portable code otherwise. The choice is made on first
// use; VX_CODECS=portable in the environment keeps every codec portable.
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define UT_CODEC_X86 1
#endif

// The level every codec starts at: 0 (portable) under VX_CODECS=portable,
// else 2 (the best the processor has).
inline int ut_codec_default_level() {
    const char* forced = getenv("VX_CODECS");
    return forced != nullptr && strcmp(forced, "portable") == 0 ? 0 : 2;
}

// Puts a codec back to its starting level when the scope ends; Select is its
// select function.
template <int (*Select)(int)>
struct a_codec_restore {
    ~a_codec_restore() { Select(ut_codec_default_level()); }
};

// Impl is a function pointer, or a pointer to a table of them.
template <typename Impl>
class a_codec_choice {
public:
    // native and available are null where no such code exists; wide and
    // wide_available likewise for a form on wider vectors.
    constexpr a_codec_choice(Impl portable, Impl native, int (*available)(), Impl wide = nullptr,
                             int (*wide_available)() = nullptr)
        : portable_(portable),
          native_(native),
          available_(available),
          wide_(wide),
          wide_available_(wide_available),
          chosen_(nullptr) {}

    Impl get() {
        Impl impl = chosen_.load(std::memory_order_relaxed);
        if (impl == nullptr) {
            select(ut_codec_default_level());
            impl = chosen_.load(std::memory_order_relaxed);
        }
        return impl;
    }

    // Runs the best code the processor has up to level: 0 the portable code,
    // 1 the native code, 2 the wide code. Answers the level in use.
    int select(int level) {
        int use = 0;
        if (level >= 2 && wide_ != nullptr && wide_available_()) {
            use = 2;
        } else if (level >= 1 && native_ != nullptr && available_()) {
            use = 1;
        }
        chosen_.store(use == 2 ? wide_ : use == 1 ? native_ : portable_, std::memory_order_relaxed);
        return use;
    }

private:
    Impl portable_;
    Impl native_;
    int (*available_)();
    Impl wide_;
    int (*wide_available_)();
    std::atomic<Impl> chosen_;
};

#endif
