/*
 * Collects independent helpers for sorting, wildcard matching, path splitting, lock keys, pointer
 * tracking and colour packing. The one piece of file-level state is the installed lock-key device,
 * a borrowed pointer that SYS_setlockkeydevice stores and SYS_setlockkey reads, so the device must
 * outlive its use. Wildcard matching has two layers: matchPattern cuts a pattern at its operators,
 * and matchSimple tests the pieces that hold none.
 */
#include "platform/small_helpers.h"

#include <cctype>
#include <cstring>

namespace small_helpers_detail {

// Each gap is three times the one before plus one. The closing 0x7FFFFFFF is a stop mark: no
// int32_t count exceeds it, so the search for the starting gap ends there.
constexpr int32_t kGaps[] = {1,    4,    13,    40,    121,    364,    1093,
                             3280, 9841, 29524, 88573, 265720, 797161, 0x7FFFFFFF};

// The unsigned cast matters because tolower is undefined for negative values other than EOF.
inline char lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Left-to-right match with backtracking to the last "*" (every other token is one character).
int matchSimple(const char* text, const char* textEnd, const char* pattern,
                const char* patternEnd) {
    const char* t = text;
    const char* p = pattern;
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (t < textEnd) {
        if (p < patternEnd && *p == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < patternEnd) {
            bool ok;
            if (*p == '?')
                ok = true;
            else if (*p == '#')
                ok = *t >= '0' && *t <= '9';
            else
                ok = lower(*p) == lower(*t);
            if (ok) {
                ++p;
                ++t;
                continue;
            }
        }
        // On a mismatch the last star takes one more character and matching resumes behind it;
        // without a star there is nothing to retry.
        if (!starP) return 0;
        p = starP;
        t = ++starT;
    }
    while (p < patternEnd && *p == '*')
        ++p;
    return p == patternEnd ? 1 : 0;
}

int matchPattern(const char* text, const char* pattern, const char* patternEnd) {
    // Scanning from the end splits at the last operator first, so operators group from the left
    // without precedence: "a|b&c" means (a|b)&c.
    for (const char* p = patternEnd; p > pattern;) {
        --p;
        if (std::strchr("&|!~^", *p) && *p) {
            int left = matchPattern(text, pattern, p);
            int right = matchPattern(text, p + 1, patternEnd);
            switch (*p) {
            case '&':
                return left & right;
            case '^':
                return left ^ right;
            default:
                return left | right;
            }
        }
    }
    return matchSimple(text, text + std::strlen(text), pattern, patternEnd);
}

const LockKeyDevice* gLockKeys = nullptr;

} // namespace small_helpers_detail

void SYS_shellsort(int32_t count, int32_t* keys, int32_t* values) {
    if (count < 2 || !keys || !values) return;
    int g = 0;
    // With 14 keys, gaps 4 and 13 are below the count and 40 is not, so sorting starts at gap 13.
    while (small_helpers_detail::kGaps[g + 1] < count)
        ++g;
    for (; g >= 0; --g) {
        int32_t gap = small_helpers_detail::kGaps[g];
        for (int32_t i = gap; i < count; ++i) {
            int32_t key = keys[i];
            int32_t value = values[i];
            int32_t j = i;
            for (; j >= gap && keys[j - gap] < key; j -= gap) {
                keys[j] = keys[j - gap];
                values[j] = values[j - gap];
            }
            keys[j] = key;
            values[j] = value;
        }
    }
}

int SYS_wildcardmatch(const char* text, const char* pattern) {
    if (!text || !pattern) return 0;
    return small_helpers_detail::matchPattern(text, pattern, pattern + std::strlen(pattern));
}

const char* SYS_filename(const char* path) {
    if (!path) return path;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == ':' || *p == '\\') name = p + 1;
    return name;
}

void SYS_setlockkeydevice(const LockKeyDevice* device) {
    small_helpers_detail::gLockKeys = device;
}

void SYS_setlockkey(int key, int on) {
    const LockKeyDevice* device = small_helpers_detail::gLockKeys;
    if (!device || key < 0 || key > 2) return;
    static const int kVirtual[3] = {20, 144, 145};
    static const int kScan[3] = {58, 69, 70};
    static const int kExtended[3] = {0, 1, 0};
    int virtualKey = kVirtual[key];
    // Both sides are reduced to true or false first, since either may be a nonzero value other
    // than 1.
    if ((device->isToggled(virtualKey) != 0) == (on != 0)) return;
    device->sendKey(virtualKey, kScan[key], kExtended[key], 0);
    device->sendKey(virtualKey, kScan[key], kExtended[key], 1);
}

void SYS_numlockoff() {
    SYS_setlockkey(LOCKKEY_NUM, 0);
}

void PointerState::Update() {
    Poll();
    uint32_t now = Buttons();
    int64_t dx = MotionX();
    int64_t dy = MotionY();
    moved = (now != buttons || dx != 0 || dy != 0) ? 1 : 0;
    // The sum is formed in 64 bits so that a large motion cannot overflow before it is clamped.
    int64_t nx = x + dx;
    int64_t ny = y + dy;
    x = int32_t(nx < 0 ? 0 : nx > 999 ? 999 : nx);
    y = int32_t(ny < 0 ? 0 : ny > 799 ? 799 : ny);
    // Needs the old buttons, which are replaced last. Going from 01 to 10 changes 11, giving
    // pressed 10 and released 01.
    uint32_t changed = now ^ buttons;
    pressed = changed & now;
    released = changed & ~now;
    buttons = now;
}

uint32_t SYS_packcolour(float r, float g, float b, float a) {
    // Components outside 0..1 (or NaN) are clamped: unclamped they would run into the
    // neighbouring channel or overflow the conversion.
    auto channel = [](float c) -> uint32_t {
        // Written as a negated test so that NaN, which fails every comparison, also gives 0.
        if (!(c > 0.0f)) return 0;
        if (c >= 1.0f) return 255;
        return uint32_t(c * 255.0f);
    };
    return (channel(r) << 24) | (channel(g) << 16) | (channel(b) << 8) | channel(a);
}
