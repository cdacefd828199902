#ifndef TIC_VERSION_STAMPER_H
#define TIC_VERSION_STAMPER_H
// Writes a two-character version class into the first version block of a
// file passed through chunk by chunk.
#include <cstddef>
#include <cstdint>

class a_version_class_stamper {
public:
    explicit a_version_class_stamper(const char version_class[2]);

    // Stamps what this chunk holds of the class; true once both characters
    // are written (at once when the class is empty).
    bool operator()(uint8_t* chunk, size_t length);
    int stamped() const { return _stamped; }

private:
    enum { MAX_PATTERN = 16 };
    struct Pattern {
        const char* text;
        size_t length;
        size_t failure[MAX_PATTERN];  // longest proper border of text[0..i]
    };
    static void prepare(Pattern& pattern, const char* text, size_t length);
    // Advances the match by one byte; true when the whole pattern matched.
    bool step(uint8_t byte);

    char class_[2];
    Pattern patterns_[2];  // the marker, then "VERSION_CLASS="
    size_t matched_ = 0;
    int phase_ = 0;        // 0, 1: seeking patterns_[phase_]; 2: writing
    int _stamped = 0;
};

#endif
