// Streams of the fuzz targets that deliver and take their bytes in pieces
// whose sizes come from the input, so that a target can check the whole
// input against the same input in pieces.
#ifndef VX_FUZZ_STREAMS_H
#define VX_FUZZ_STREAMS_H

#include "utils/ut_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Piece sizes 1..max_piece taken in turn from a seed text; an empty seed
// gives pieces of max_piece.
class FuzzPieces {
public:
    FuzzPieces(const std::string& seed, uint32_t max_piece) : seed_(seed), max_(max_piece ? max_piece : 1) {}
    uint32_t next() {
        if (seed_.empty())
            return max_;
        uint32_t n = uint32_t(uint8_t(seed_[at_++ % seed_.size()])) % max_ + 1;
        return n;
    }

private:
    std::string seed_;
    uint32_t max_;
    size_t at_ = 0;
};

// Input over caller memory, one piece a fill.
class FuzzPieceIStream : public UTBufferedIStream {
public:
    FuzzPieceIStream(const void* data, size_t size, FuzzPieces pieces)
        : pos_(static_cast<const uint8_t*>(data)), stop_(pos_ + size), pieces_(pieces) {
        cur = end = pos_;
    }
    ~FuzzPieceIStream() override { close(); }
    void fill() override {
        pos_ = end;
        if (pos_ == stop_) {
            close();
            return;
        }
        size_t n = pieces_.next();
        if (n > size_t(stop_ - pos_))
            n = size_t(stop_ - pos_);
        cur = pos_;
        end = pos_ + n;
    }

private:
    const uint8_t* pos_;
    const uint8_t* stop_;
    FuzzPieces pieces_;
};

// Output into a string, one piece of room a flush, up to a total limit after
// which the stream closes.
class FuzzPieceOStream : public UTBufferedOStream {
public:
    FuzzPieceOStream(FuzzPieces pieces, size_t limit) : pieces_(pieces), limit_(limit) { flush(); }
    ~FuzzPieceOStream() override { close(); }
    void flush() override {
        if (cur)
            text.append(reinterpret_cast<char*>(room_), size_t(cur - room_));
        cur = limit = nullptr;
        if (closed || text.size() >= limit_) {
            closed = 1;
            return;
        }
        size_t n = pieces_.next();
        if (n > sizeof room_)
            n = sizeof room_;
        if (n > limit_ - text.size())
            n = limit_ - text.size();
        cur = room_;
        limit = room_ + n;
    }
    void close() override {
        if (!closed) {
            flush();
            closed = 1;
            cur = limit = nullptr;
        }
    }

    std::string text;

private:
    FuzzPieces pieces_;
    size_t limit_;
    uint8_t room_[256];
};

#endif
