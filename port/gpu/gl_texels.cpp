// Texel layouts of the formats a texture can have, and their decoding to RGBA bytes where the
// driver cannot take the stored texels as they are.
#include "port/gpu/gl_device.h"

#include <cstring>

namespace port::gpu::gl_device_detail {

// The numbers of the DXT formats are four-character codes and do not form a range, so each one is
// compared by name.
bool isDxt(uint32_t format) {
    return format == FMT_DXT1 || format == FMT_DXT2 || format == FMT_DXT3 || format == FMT_DXT4 ||
           format == FMT_DXT5;
}

// Bytes of one uncompressed texel. Block formats have no size per texel and would get the default
// of 2 here, so isDxt has to be asked first, as levelLayout does.
uint32_t texelBytes(uint32_t format) {
    switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
        return 4;
    case FMT_R8G8B8:
        return 3;
    case FMT_A8:
    case FMT_P8:
    case FMT_L8:
        return 1;
    // The 16-bit colour formats and A8L8 end up here.
    default:
        return 2;
    }
}

// For DXT, pitch is the bytes in one row of 4x4 blocks and rows counts block rows, both rounded up
// so that a partial block is stored whole. A 5x5 DXT1 level has 2 blocks a row, so pitch is 16 and
// rows is 2; pitch * rows is the level's size in bytes.
void levelLayout(uint32_t format, uint32_t w, uint32_t h, uint32_t* pitch, uint32_t* rows) {
    if (isDxt(format)) {
        *pitch = ((w + 3) / 4) * (format == FMT_DXT1 ? 8 : 16);
        *rows = (h + 3) / 4;
    } else {
        *pitch = w * texelBytes(format);
        *rows = h;
    }
}

// Scales a value of the given bit width to 0..255. Adding half of max before dividing rounds to
// nearest, and the largest value gives exactly 255. With 5 bits, 16 becomes (4080 + 15) / 31 =
// 132.
uint32_t expand(uint32_t v, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

void texelToRgba(uint32_t format, const uint8_t* p, uint8_t* out) {
    uint32_t v = 0;
    // Only the texel's own bytes are read, so the last texel of a buffer does not overrun it. The
    // upper bytes of v stay zero, and the low byte of v is the first in memory on the
    // little-endian order the shifts below rely on.
    std::memcpy(&v, p, texelBytes(format));
    // Opaque white is the starting value: formats without alpha keep a at 255, and a format the
    // switch does not know, P8 among them, comes out white.
    uint32_t r = 255, g = 255, b = 255, a = 255;
    switch (format) {
    case FMT_A8R8G8B8:
        a = v >> 24;
        [[fallthrough]];
    case FMT_X8R8G8B8:
    case FMT_R8G8B8:
        r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        break;
    case FMT_R5G6B5:
        r = expand((v >> 11) & 31, 5), g = expand((v >> 5) & 63, 6), b = expand(v & 31, 5);
        break;
    case FMT_A1R5G5B5:
        a = (v & 0x8000) ? 255 : 0;
        [[fallthrough]];
    case FMT_X1R5G5B5:
        r = expand((v >> 10) & 31, 5), g = expand((v >> 5) & 31, 5), b = expand(v & 31, 5);
        break;
    case FMT_A4R4G4B4:
        // Two bytes were read, so v is at most 0xFFFF and the shift leaves only the four alpha
        // bits without a mask.
        a = expand(v >> 12, 4);
        [[fallthrough]];
    case FMT_X4R4G4B4:
        r = expand((v >> 8) & 15, 4), g = expand((v >> 4) & 15, 4), b = expand(v & 15, 4);
        break;
    case FMT_A8:
        // An alpha-only texel has black colour, matching the zero swizzles directFormat gives this
        // format.
        r = g = b = 0, a = v & 0xFF;
        break;
    case FMT_L8:
        r = g = b = v & 0xFF;
        break;
    case FMT_A8L8:
        r = g = b = v & 0xFF, a = (v >> 8) & 0xFF;
        break;
    default:
        break;
    }
    out[0] = uint8_t(r), out[1] = uint8_t(g), out[2] = uint8_t(b), out[3] = uint8_t(a);
}

// Writes three entries only; decodeDxt fills in the fourth, alpha. 0xF800 gives 255, 0, 0.
void unpack565(uint16_t c, uint32_t* rgb) {
    rgb[0] = expand(c >> 11, 5), rgb[1] = expand((c >> 5) & 63, 6), rgb[2] = expand(c & 31, 5);
}

// Decodes a whole level into tightly packed RGBA rows, so out must hold w * h * 4 bytes and blocks
// all the rounded-up blocks levelLayout counts. DXT2 is decoded like DXT3 and DXT4 like DXT5;
// colours are not divided by alpha.
void decodeDxt(uint32_t format, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out) {
    const bool dxt1 = format == FMT_DXT1;
    const bool explicitAlpha = format == FMT_DXT2 || format == FMT_DXT3;
    const uint32_t blockBytes = dxt1 ? 8 : 16;
    for (uint32_t by = 0; by < (h + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
            const uint8_t* b = blocks + (size_t(by) * ((w + 3) / 4) + bx) * blockBytes;
            // In the 16-byte formats the first 8 bytes hold alpha and the colour block follows.
            const uint8_t* colour = dxt1 ? b : b + 8;
            uint8_t alpha[16];
            std::memset(alpha, 255, sizeof alpha);
            if (explicitAlpha) {
                // Four bits a texel, the even texel in the low half of each byte.
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(expand((b[i / 2] >> ((i & 1) * 4)) & 15, 4));
            } else if (!dxt1) {
                // Two end values and six derived ones. When the first is greater, all six are
                // interpolated: 200 and 60 give (6 * 200 + 60) / 7 = 180 at index 2. Otherwise
                // four are interpolated and the last two are 0 and 255: 60 and 200 give (4 * 60 +
                // 200) / 5 = 88 at index 2.
                uint32_t ramp[8] = {b[0], b[1]};
                for (int i = 2; i < 8; ++i)
                    ramp[i] = b[0] > b[1] ? ((8 - i) * b[0] + (i - 1) * b[1]) / 7
                              : i < 6     ? ((6 - i) * b[0] + (i - 1) * b[1]) / 5
                              : i == 6    ? 0
                                          : 255;
                // Sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are
                // joined in 64 bits first.
                uint64_t codes = 0;
                for (int i = 0; i < 6; ++i)
                    codes |= uint64_t(b[2 + i]) << (8 * i);
                for (int i = 0; i < 16; ++i)
                    alpha[i] = uint8_t(ramp[(codes >> (3 * i)) & 7]);
            }
            const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8);
            const uint16_t c1 = uint16_t(colour[2] | colour[3] << 8);
            uint32_t palette[4][4];
            unpack565(c0, palette[0]);
            unpack565(c1, palette[1]);
            // The raw 16-bit words are compared, not the expanded colours, since their order
            // selects the DXT1 mode. 0xF800 before 0x001F gives four colours, with 170, 0, 85 at
            // index 2; swapped, index 2 is the mean 127, 0, 127 and index 3 is transparent black.
            // The other formats use four colours whatever the order.
            const bool four = !dxt1 || c0 > c1;
            for (int k = 0; k < 3; ++k) {
                if (four) {
                    palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
                    palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
                } else {
                    palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
                    palette[3][k] = 0;
                }
            }
            for (int k = 0; k < 4; ++k)
                palette[k][3] = 255;
            if (!four) palette[3][3] = 0;
            // Two bits a texel, lowest bits first, row by row. The casts keep the shift by 24 out
            // of signed arithmetic.
            const uint32_t bits = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 |
                                  uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Blocks at the right and lower edges can reach past the level; a 2x2 level writes
                // 4 of its 16 texels. Without this test they would land in the next row or beyond
                // out.
                if (x >= w || y >= h) continue;
                const uint32_t* c = palette[(bits >> (2 * i)) & 3];
                uint8_t* o = out + (size_t(y) * w + x) * 4;
                o[0] = uint8_t(c[0]), o[1] = uint8_t(c[1]), o[2] = uint8_t(c[2]);
                o[3] = uint8_t(dxt1 ? c[3] : alpha[i]);
            }
        }
}

// Gives the internal format, the transfer format and type, and the swizzle for uploading stored
// texels unchanged. False leaves *out untouched; P8 and the DXT formats take that path. The
// swizzles must sample the same values as texelToRgba writes.
bool directFormat(uint32_t format, DirectFormat* out) {
    constexpr GLint kR = GL_RED, kG = GL_GREEN, kB = GL_BLUE, kA = GL_ALPHA, k0 = GL_ZERO,
                    k1 = GL_ONE;
    switch (format) {
    case FMT_A8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {kR, kG, kB, kA}};
        return true;
    // The X bits may hold anything, so alpha is swizzled to one instead of being read.
    case FMT_X8R8G8B8:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {kR, kG, kB, k1}};
        return true;
    case FMT_R8G8B8:
        *out = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, {kR, kG, kB, k1}};
        return true;
    case FMT_R5G6B5:
        *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {kR, kG, kB, k1}};
        return true;
    // The REV type puts the first component of BGRA in the lowest bits, which places blue at the
    // bottom and alpha in the top bit, as the format stores them.
    case FMT_A1R5G5B5:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {kR, kG, kB, kA}};
        return true;
    case FMT_X1R5G5B5:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {kR, kG, kB, k1}};
        return true;
    case FMT_A4R4G4B4:
        *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {kR, kG, kB, kA}};
        return true;
    case FMT_X4R4G4B4:
        *out = {GL_RGB8, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {kR, kG, kB, k1}};
        return true;
    case FMT_A8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {k0, k0, k0, kR}};
        return true;
    case FMT_L8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {kR, kR, kR, k1}};
        return true;
    // The low byte is luminance and arrives as red, the high byte is alpha and arrives as green.
    case FMT_A8L8:
        *out = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, {kR, kR, kR, kG}};
        return true;
    default:
        return false;
    }
}

} // namespace port::gpu::gl_device_detail
