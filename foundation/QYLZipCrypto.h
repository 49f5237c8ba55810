#pragma once
// The traditional PKWARE zip encryption (the "ZipCrypto" stream cipher of the zip
// format's application note): the three keys, their update with each plain byte, and
// the 12-byte header whose last byte checks the password. Debian's minizip is built
// without it, so the unpacking decrypts entries itself.
#include <QByteArray>
#include <cstdint>

class QYLZipCrypto {
public:
    static constexpr int kHeaderSize = 12;

    explicit QYLZipCrypto(const QByteArray &password);

    uint8_t decryptByte(uint8_t cipher)
    {
        const uint8_t plain = cipher ^ keyStream();
        update(plain);
        return plain;
    }
    uint8_t encryptByte(uint8_t plain)
    {
        const uint8_t cipher = plain ^ keyStream();
        update(plain);
        return cipher;
    }
    void decrypt(char *data, qsizetype size)
    {
        for (qsizetype i = 0; i < size; ++i) data[i] = char(decryptByte(uint8_t(data[i])));
    }

    // The CRC-32 of the zip format (and of the keys' update), one byte at a time.
    static uint32_t crc32Update(uint32_t crc, uint8_t byte);
    static uint32_t crc32(uint32_t crc, const char *data, qsizetype size);

private:
    uint8_t keyStream() const
    {
        const uint32_t t = (m_keys[2] | 2u) & 0xffffu;
        return uint8_t((t * (t ^ 1u)) >> 8);
    }
    void update(uint8_t plain);
    uint32_t m_keys[3];
};
