// The pivot converter: any pair through UTF-16.
#include "utils/locale/ut_pivot_converter.h"

#include <cstring>

namespace {

struct HalfResult {
    int answer;
    bool progress;  // consumed or produced something
};

// Runs the second half over what the pivot buffer holds and keeps what it
// did not consume at the buffer's start.
HalfResult drain_pivot(CharsetConverterBase* second, PivotBuffer* pivot, char** dst,
                       char* dst_end, int end_of_input) {
    const char* from = reinterpret_cast<const char*>(pivot->data);
    const char* to = reinterpret_cast<const char*>(pivot->end);
    char* const out_before = *dst;
    int answer = second->convert(nullptr, dst, dst_end, &from, to, end_of_input);
    size_t left = static_cast<size_t>(to - from);
    bool progress = from != reinterpret_cast<const char*>(pivot->data) || *dst != out_before;
    std::memmove(pivot->data, from, left);
    pivot->end = pivot->data + left;
    return {answer, progress};
}

// Has the first half put output it still holds into the pivot buffer,
// taking no input; true when it gave some.
bool top_up_pivot(CharsetConverterBase* first, PivotBuffer* pivot) {
    char* fill = reinterpret_cast<char*>(pivot->end);
    char* const before = fill;
    const char* none = fill;
    first->convert(nullptr, &fill, reinterpret_cast<char*>(pivot->data) + sizeof pivot->data, &none,
                   none, 0);
    pivot->end = reinterpret_cast<uint8_t*>(fill);
    return fill != before;
}

}  // namespace

PivotCharsetConverter::PivotCharsetConverter(UTLocale* locale_, const UTCharsetInfo* target_,
                                             const UTCharsetInfo* source_, int last_resort_allowed)
    : CharsetConverterBase(locale_, target_, source_) {
    if (source_ == nullptr || target_ == nullptr || source_ == locale_->utf16le ||
        target_ == locale_->utf16le)
        return;
    if (ut_build_to_utf16(first_, locale_, source_, last_resort_allowed != 0) == nullptr) return;
    if (ut_build_from_utf16(second_, locale_, target_, last_resort_allowed != 0) == nullptr) {
        first_.get()->close();
        return;
    }
    valid = 1;
}

void PivotCharsetConverter::reset() {
    status = 0;
    first_stopped_ = false;
    first_stop_ = UT_CONV_OK;
    if (first_.get() != nullptr) first_.get()->reset();
    if (second_.get() != nullptr) second_.get()->reset();
}

int PivotCharsetConverter::convert(PivotBuffer* pivot, char** dst, char* dst_end,
                                   const char** src, const char* src_end, int end_of_input) {
    CharsetConverterBase* first_half = first_.get();
    CharsetConverterBase* second_half = second_.get();
    if (!valid || pivot == nullptr) return UT_CONV_ICU_FAILURE;
    first_half->stop_on = stop_on;
    second_half->stop_on = stop_on;
    char* const pivot_limit = reinterpret_cast<char*>(pivot->data) + sizeof pivot->data;
    int answer = UT_CONV_OK;
    // A stop of the first half waits for the text before it, in which the
    // second half may stop earlier.
    if (first_stop_ != UT_CONV_OK) {
        answer = deliver_before_first_stop(pivot, dst, dst_end);
        status = static_cast<uint8_t>(first_half->status | second_half->status);
        return answer;
    }
    // A call without input delivers what the second half holds and, after a
    // stop of the first half, the text the pivot holds from before it.
    if (*src == src_end && !end_of_input) {
        const char* none = *src;
        answer = first_stopped_ ? drain_pivot(second_half, pivot, dst, dst_end, 0).answer
                                : second_half->convert(nullptr, dst, dst_end, &none, none, 0);
        if (answer >= UT_CONV_INVALID) first_stopped_ = false;
        status = static_cast<uint8_t>(first_half->status | second_half->status);
        return answer;
    }
    while (*src < src_end || end_of_input) {
        const char* const src_before = *src;
        char* fill = reinterpret_cast<char*>(pivot->end);
        int first_answer = first_half->convert(nullptr, &fill, pivot_limit, src, src_end,
                                               end_of_input);
        bool first_progress = *src != src_before || fill != reinterpret_cast<char*>(pivot->end);
        pivot->end = reinterpret_cast<uint8_t*>(fill);
        if (first_answer >= UT_CONV_INVALID) {
            first_stop_ = first_answer;
            answer = deliver_before_first_stop(pivot, dst, dst_end);
            break;
        }
        if (!end_of_input && pivot->end == pivot->data) {
            if (!first_progress) break;
            continue;
        }
        // The second half sees the end of the text only once the first has
        // delivered all of it.
        bool first_done = first_answer == UT_CONV_OK && *src == src_end;
        HalfResult second = drain_pivot(second_half, pivot, dst, dst_end,
                                        end_of_input && first_done);
        answer = second.answer;
        if (answer != UT_CONV_OK || (!first_progress && !second.progress)) break;
    }
    status = static_cast<uint8_t>(first_half->status | second_half->status);
    return answer;
}

int PivotCharsetConverter::deliver_before_first_stop(PivotBuffer* pivot, char** dst,
                                                     char* dst_end) {
    int second_answer;
    for (;;) {
        const bool topped = top_up_pivot(first_.get(), pivot);
        second_answer = drain_pivot(second_.get(), pivot, dst, dst_end, 0).answer;
        if (second_answer >= UT_CONV_INVALID) break;
        if (*dst == dst_end && (second_answer == UT_CONV_OUTPUT_FULL || topped))
            return UT_CONV_OUTPUT_FULL;
        if (!topped) break;
    }
    first_stopped_ = second_answer < UT_CONV_INVALID;
    const int answer = first_stopped_ ? first_stop_ : second_answer;
    first_stop_ = UT_CONV_OK;
    return answer;
}

int PivotCharsetConverter::may_substitute() const {
    return first_.get() != nullptr && second_.get() != nullptr && first_.get()->may_substitute() &&
           second_.get()->may_substitute();
}

void PivotCharsetConverter::close() {
    if (first_.get() != nullptr) first_.get()->close();
    if (second_.get() != nullptr) second_.get()->close();
    valid = 0;
}
