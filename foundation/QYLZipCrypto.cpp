/*
 * Sets up and advances the three cipher keys with a table-driven CRC-32 that also checks extracted
 * data. The password bytes prime the keys and each plain byte then changes them, so data must pass
 * through in stream order.
 */
#include "foundation/QYLZipCrypto.h"
#include <array>

namespace {
const std::array<uint32_t, 256> &crcTable()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}
}

uint32_t QYLZipCrypto::crc32Update(uint32_t crc, uint8_t byte) { return crcTable()[(crc ^ byte) & 0xffu] ^ (crc >> 8); }

uint32_t QYLZipCrypto::crc32(uint32_t crc, const char *data, qsizetype size)
{
    // Inverting at both ends lets calls chain: start with 0 and pass each result in with the next
    // block.
    crc = ~crc;
    for (qsizetype i = 0; i < size; ++i) crc = crc32Update(crc, uint8_t(data[i]));
    return ~crc;
}

QYLZipCrypto::QYLZipCrypto(const QByteArray &password) : m_keys{0x12345678u, 0x23456789u, 0x34567890u}
{
    for (char c : password) update(uint8_t(c));
}

void QYLZipCrypto::update(uint8_t plain)
{
    // Each key feeds the next, so these three steps must keep their order.
    m_keys[0] = crc32Update(m_keys[0], plain);
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xffu)) * 134775813u + 1u;
    m_keys[2] = crc32Update(m_keys[2], uint8_t(m_keys[1] >> 24));
}
