#ifndef FUZZ_PIECES_H
#define FUZZ_PIECES_H

// Delivery of fuzz input in pieces: sizes taken from the input, and an
// unbuffered stream that hands its bytes out in those sizes, the way a
// socket or a pipe delivers segments.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utils/ut_stream.h"

// Piece sizes from the leading bytes of the input: the first byte gives
// how many size bytes follow (1-8); each size byte gives a size from 1 to
// 16, or up to about 1500 with its top bit set. Consumes what it reads;
// false when the input is too short.
inline bool fuzz_take_pieces(const uint8_t** data, size_t* size, std::vector<uint32_t>* pieces)
{
    if (*size < 1)
        return false;
    size_t count = 1 + ((*data)[0] & 7);
    if (*size < 1 + count)
        return false;
    pieces->clear();
    for (size_t i = 0; i < count; i++) {
        uint8_t b = (*data)[1 + i];
        pieces->push_back(1 + (b & 15) * (b & 0x80 ? 97 : 1));
    }
    *data += 1 + count;
    *size -= 1 + count;
    return true;
}

class FuzzPieceStream : public UTIStream {
public:
    FuzzPieceStream(const uint8_t* data, size_t size, const std::vector<uint32_t>& pieces)
        : m_data(data), m_size(size), m_pieces(pieces) {}
    uint32_t read(void* buf, uint32_t n) override
    {
        if (m_pos == m_size || n == 0) {
            if (m_pos == m_size)
                close();
            return 0;
        }
        uint32_t piece = m_pieces[m_next++ % m_pieces.size()];
        if (piece > n)
            piece = n;
        if (piece > m_size - m_pos)
            piece = uint32_t(m_size - m_pos);
        memcpy(buf, m_data + m_pos, piece);
        m_pos += piece;
        return piece;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    size_t m_next = 0;
    std::vector<uint32_t> m_pieces;
};

#endif
