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

// Impl is a function pointer, or a pointer to a table of them.
template <typename Impl>
class a_codec_choice {
public:
    // native and available are null where no such code exists.
    constexpr a_codec_choice(Impl portable, Impl native, int (*available)())
        : portable_(portable), native_(native), available_(available), chosen_(nullptr) {}

    Impl get() {
        Impl impl = chosen_.load(std::memory_order_relaxed);
        if (impl == nullptr) {
            const char* forced = getenv("VX_CODECS");
            select(forced == nullptr || strcmp(forced, "portable") != 0);
            impl = chosen_.load(std::memory_order_relaxed);
        }
        return impl;
    }

    // Runs the native code when native is nonzero and the processor has it,
    // the portable code otherwise; 1 when the native code is in use.
    int select(int native) {
        bool use = native != 0 && native_ != nullptr && available_();
        chosen_.store(use ? native_ : portable_, std::memory_order_relaxed);
        return use ? 1 : 0;
    }

private:
    Impl portable_;
    Impl native_;
    int (*available_)();
    std::atomic<Impl> chosen_;
};

#endif
