/*
 * Compresses a buffer in one forward pass and puts a size header in front. At each position the
 * encoder looks up earlier positions with the same three-byte hash, then either lets the byte join
 * the waiting literals or emits those literals with a back-reference. Literals leaves up to three
 * bytes in pending_, which the next copy or the closing command must carry. packData builds the
 * header after the body, since the width of its size fields can depend on the packed length.
 */
#include "tools/lib/packer.h"

#include "platform/packed_data.h"

#include <algorithm>

namespace Tools {

namespace packer_detail {

constexpr size_t kWindow = 131072; // longest back-reference distance
// The longest command stores length - 5 in ten bits: 5 + 1023 = 1028.
constexpr size_t kMaxLength = 1028;
constexpr int kHashBits = 16;
// A full block gives the command byte 0xE0 + 112 / 4 - 1 = 0xFB, just below the closing commands
// from 0xFC.
constexpr size_t kMaxBlock = 112; // longest literal-only command

struct Match {
    size_t length = 0;
    size_t distance = 0;
};

// The longest length the commands can carry for a match at this distance (0: none).
size_t usable(size_t length, size_t distance) {
    // Each farther range needs a longer command, whose length field starts at a higher minimum.
    // Three bytes at distance 2000 are refused, because that command stores length - 4.
    if (distance <= 1024) return length >= 3 ? length : 0;
    if (distance <= 16384) return length >= 4 ? length : 0;
    if (distance <= kWindow) return length >= 5 ? length : 0;
    return 0;
}

class Encoder {
  public:
    // The input is not copied, so it must outlive the encoder. In both tables -1 means no
    // position.
    Encoder(const uint8_t* data, size_t size, const PackOptions& options)
        : data_(data), size_(size), chainLimit_(std::max(1, options.chainLimit)),
          head_(size_t(1) << kHashBits, -1), prev_(std::min(size, kWindow), -1) {}

    // Works once per encoder, as the output is moved out at the end.
    std::vector<uint8_t> Run(bool lazy) {
        out_.reserve(size_ / 2 + 16);
        size_t literalStart = 0;
        size_t pos = 0;
        Match match;
        bool found = false; // match already holds the best match at pos
        while (pos < size_) {
            if (!found) match = Find(pos);
            found = false;
            // Inserting after the search keeps pos from matching itself, and before the search at
            // pos + 1 lets runs match at distance 1. Eight equal bytes become one literal and a
            // copy of length 7.
            Insert(pos);
            if (match.length == 0) {
                ++pos;
                continue;
            }
            if (lazy && pos + 1 < size_) {
                // A longer match one byte later beats this one: take the byte as a literal.
                Match next = Find(pos + 1);
                // A tie keeps the earlier match. The step can repeat for as long as each following
                // match is longer.
                if (next.length > match.length) {
                    match = next;
                    found = true;
                    ++pos;
                    continue;
                }
            }
            Copy(literalStart, pos, match);
            // Copied positions are indexed too, so later matches can start inside this one.
            for (size_t i = pos + 1; i < pos + match.length; ++i)
                Insert(i);
            pos += match.length;
            literalStart = pos;
        }
        Literals(literalStart, size_);
        // The closing command is written even with nothing pending; its low two bits count the 0
        // to 3 literals after it.
        out_.push_back(uint8_t(0xFC + (size_ - pending_)));
        out_.insert(out_.end(), data_ + pending_, data_ + size_);
        return std::move(out_);
    }

  private:
    uint32_t Hash(size_t pos) const {
        // Reads three bytes, so callers check the bounds first. Collisions do no harm because Find
        // compares the bytes themselves.
        uint32_t v =
            (uint32_t(data_[pos]) << 16) | (uint32_t(data_[pos + 1]) << 8) | data_[pos + 2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(size_t pos) {
        if (pos + 2 >= size_) return;
        uint32_t h = Hash(pos);
        // prev_ is a ring over the window: each slot links a position to the previous one with the
        // same hash.
        prev_[pos % kWindow] = head_[h];
        head_[h] = int64_t(pos);
    }

    // The longest encodable match for pos among the chain's candidates (nearest first).
    Match Find(size_t pos) const {
        Match best;
        if (pos + 3 > size_) return best;
        const size_t limit = std::min(kMaxLength, size_ - pos);
        const uint8_t* a = data_ + pos;
        int tries = chainLimit_;
        int64_t candidate = head_[Hash(pos)];
        while (candidate >= 0 && tries-- > 0) {
            const size_t c = size_t(candidate);
            if (pos - c > kWindow) break;
            const uint8_t* b = data_ + c;
            // A candidate can only win if it also agrees at the byte just past the best length, so
            // this rejects most losers cheaply. The index stays in bounds because a match reaching
            // limit ends the search.
            if (b[best.length] == a[best.length] && b[0] == a[0]) {
                size_t length = 0;
                while (length < limit && a[length] == b[length])
                    ++length;
                size_t value = usable(length, pos - c);
                // Strictly greater, so among equal lengths the nearest stays, which may fit a
                // shorter command.
                if (value > best.length) {
                    best.length = value;
                    best.distance = pos - c;
                    if (value == limit) break;
                }
            }
            const int64_t next = prev_[c % kWindow];
            if (next >= candidate) break; // the slot was reused by a newer position
            candidate = next;
        }
        return best;
    }

    // Emits literal-only commands for [from, to), leaving at most 3 bytes (from pending_) for
    // the command that follows.
    void Literals(size_t from, size_t to) {
        while (to - from > 3) {
            // Blocks are multiples of four: ten literals give command 0xE1 with eight bytes and
            // leave two pending.
            size_t block = std::min(kMaxBlock, (to - from) & ~size_t(3));
            out_.push_back(uint8_t(0xE0 + block / 4 - 1));
            out_.insert(out_.end(), data_ + from, data_ + from + block);
            from += block;
        }
        pending_ = from;
    }

    // The literals [from, pos) and then a copy of the match, in the shortest command that holds
    // the match.
    void Copy(size_t from, size_t pos, const Match& m) {
        Literals(from, pos);
        // At most 3 after Literals, so it fits the two bits each copy command has for it.
        const size_t l = pos - pending_;
        const size_t n = m.length;
        const size_t d = m.distance - 1;
        // Lengths 3 to 10 within 1024 bytes take two bytes. Length 7 at distance 300 with two
        // literals gives d = 299 and the bytes 0x32, 0x2B. The first-byte ranges of the command
        // kinds do not overlap, which is how they are told apart.
        if (n <= 10 && m.distance <= 1024) {
            out_.push_back(uint8_t(((d >> 8) << 5) | ((n - 3) << 2) | l));
            out_.push_back(uint8_t(d & 0xFF));
        } else if (n <= 67 && m.distance <= 16384) {
            out_.push_back(uint8_t(0x80 | (n - 4)));
            out_.push_back(uint8_t((l << 6) | (d >> 8)));
            out_.push_back(uint8_t(d & 0xFF));
        } else {
            out_.push_back(uint8_t(0xC0 | ((d >> 16) << 4) | (((n - 5) >> 8) << 2) | l));
            out_.push_back(uint8_t((d >> 8) & 0xFF));
            out_.push_back(uint8_t(d & 0xFF));
            out_.push_back(uint8_t((n - 5) & 0xFF));
        }
        // The literals follow the command bytes although they come before the copied bytes in the
        // unpacked data.
        out_.insert(out_.end(), data_ + pending_, data_ + pos);
    }

    const uint8_t* data_;
    size_t size_;
    int chainLimit_;
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
    std::vector<uint8_t> out_;
    // First input byte not yet written as a literal or covered by a copy; set by Literals.
    size_t pending_ = 0;
};

void putBE(std::vector<uint8_t>* out, uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out->push_back(uint8_t(value >> (8 * i)));
}

} // namespace packer_detail

std::vector<uint8_t> packData(const void* data, size_t size, const PackOptions& options) {
    namespace pd = packer_detail;
    if (uint64_t(size) > 0xFFFFFFFFull) return {};
    // Gives the encoder a valid pointer when size is 0 and data may be null. Empty input still
    // packs to a header and the closing 0xFC.
    static const uint8_t kEmpty = 0;
    const uint8_t* bytes = size ? static_cast<const uint8_t*>(data) : &kEmpty;
    pd::Encoder encoder(bytes, size, options);
    std::vector<uint8_t> body = encoder.Run(options.lazy);

    bool wide = options.wideSizes || size > 0xFFFFFF;
    auto headerLength = [&](bool w) {
        int width = w ? 4 : 3;
        return size_t(2 + (options.extraField ? width : 0) + width);
    };
    // Input that does not compress can fit three bytes while its packed length does not. That
    // matters only when the packed length is stored.
    if (options.extraField && headerLength(false) + body.size() > 0xFFFFFF) wide = true;
    const int width = wide ? 4 : 3;
    const uint64_t total = headerLength(wide) + body.size();
    if (total > 0xFFFFFFFFull) return {};
    std::vector<uint8_t> out;
    out.reserve(size_t(total));
    out.push_back(uint8_t(0x10 | (wide ? 0x80 : 0) | (options.extraField ? 1 : 0)));
    out.push_back(0xFB);
    if (options.extraField) pd::putBE(&out, total, width);
    pd::putBE(&out, size, width);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> packIfSmaller(const void* data, size_t size, const PackOptions& options) {
    std::vector<uint8_t> packed = packData(data, size, options);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Such data is packed even if it grows, since a plain copy would be taken for a packed stream.
    bool readsAsPacked = PACK_getsizechecked(data, size) != 0;
    if (!packed.empty() && (packed.size() < size || readsAsPacked)) return packed;
    return std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace Tools
