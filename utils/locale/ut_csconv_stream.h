#ifndef UT_CSCONV_STREAM_H
#define UT_CSCONV_STREAM_H
// Streams that convert through a CharsetConverter: bytes written to a
// CSConvOStream arrive converted in an inner output stream; bytes read from
// a CSConvIStream are the converted contents of an inner input stream. Both
// are unbuffered and serve one text; the creator resets the converter
// (slot 2 of the held converter) before the first byte. Converter answers
// 2-5 close the stream and stay in worst.
#include <cstdint>

#include "utils/locale/ut_converter_select.h"
#include "utils/ut_stream.h"

class CSConvOStream : public UTOStream {
public:
    // inner is normally buffered: conversion goes straight into its window.
    // Other streams are served through a local buffer.
    CSConvOStream(CharsetConverter* converter, UTOStream* inner);
    // flush(1).
    ~CSConvOStream() override;
    int32_t write(const void* data, uint32_t n) override;
    // Ends the text: pushes out what the converter still holds; with
    // close_after the stream closes afterwards. The inner stream is not
    // flushed.
    void flush(int close_after);
    // The highest converter answer from 2 to 5 met, 0 when none.
    int status() const { return worst; }

    int worst;
    uint32_t input_total;   // bytes consumed from writers
    uint32_t output_total;  // bytes produced into the inner stream
    CharsetConverter* converter;
    UTOStream* inner;
    PivotBuffer pivot;

private:
    void write_windowed(const char*& src, const char* src_end);
    void write_through_buffer(const char*& src, const char* src_end);
    // Hands produced bytes to the inner stream; false when it took not all.
    bool hand_over(const char* bytes, size_t n);
    // Hands on what the converter converted before a stop, records the
    // answer and closes.
    void stop(int answer);
};

class CSConvIStream : public UTIStream {
public:
    CSConvIStream(CharsetConverter* converter, UTIStream* inner);
    ~CSConvIStream() override;
    uint32_t read(void* buffer, uint32_t n) override;
    int status() const { return worst; }

    int worst;
    uint32_t input_total;   // bytes consumed from the inner stream
    uint32_t output_total;  // bytes delivered to readers
    CharsetConverter* converter;
    UTIStream* inner;
    PivotBuffer pivot;
    uint32_t raw_count;
    uint8_t raw[512];  // staging of an inner stream without a window
    int stopped;       // a stop answer came; only held output is still due

private:
    // One conversion from the inner stream's window, or from the staging
    // buffer topped up from it; answers the converter's answer, or -1 when
    // there was nothing to convert.
    int convert_windowed(char*& dst, char* dst_end, bool* progress);
    int convert_staged(char*& dst, char* dst_end, bool* progress);
    bool inner_drained() const;
    // Delivers output the converter still holds, from before a stop; true
    // once nothing is left, false when the buffer filled first.
    bool deliver_held(char*& dst, char* dst_end);
};

#endif
