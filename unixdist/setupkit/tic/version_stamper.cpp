/*
 * Finds the class field in a byte stream by Knuth-Morris-Pratt matching and overwrites two bytes
 * there. The constructor builds a failure table per pattern; operator() then feeds step() until
 * both patterns have matched in turn. All progress is kept in members, so a match may span chunks,
 * and an object serves one file.
 */
#include "unixdist/setupkit/tic/version_stamper.h"

#include <cstring>

#include "utils/ut_version_block.h"

a_version_class_stamper::a_version_class_stamper(const char version_class[2])
{
    class_[0] = version_class[0];
    class_[1] = version_class[1];
    prepare(patterns_[0], ut_version_marker(), UT_VERSION_MARKER_LENGTH);
    prepare(patterns_[1], "VERSION_CLASS=", 14);
}

void a_version_class_stamper::prepare(Pattern& pattern, const char* text, size_t length)
{
    pattern.text = text;
    pattern.length = length;
    pattern.failure[0] = 0;
    size_t k = 0;
    for (size_t i = 1; i < length; i++) {
        while (k > 0 && text[i] != text[k])
            k = pattern.failure[k - 1];
        if (text[i] == text[k])
            k++;
        pattern.failure[i] = k;
    }
}

bool a_version_class_stamper::step(uint8_t byte)
{
    const Pattern& pattern = patterns_[phase_];
    // If "@@" has matched and a third "@" comes, failure[1] = 1 keeps one, and the new byte makes
    // it two again.
    while (matched_ > 0 && (uint8_t)pattern.text[matched_] != byte)
        matched_ = pattern.failure[matched_ - 1];
    if ((uint8_t)pattern.text[matched_] == byte)
        matched_++;
    if (matched_ < pattern.length)
        return false;
    matched_ = 0;
    return true;
}

bool a_version_class_stamper::operator()(uint8_t* chunk, size_t length)
{
    if (class_[0] == '\0' || _stamped == 2)
        return true;
    for (size_t i = 0; i < length; i++) {
        if (phase_ == 2) {
            chunk[i] = (uint8_t)class_[_stamped++];
            if (_stamped == 2)
                return true;
        } else if (step(chunk[i])) {
            phase_++;
        }
    }
    return false;
}
