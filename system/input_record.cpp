/*
 * Turns input records into a fixed byte layout and back, and masks records that come from outside.
 * The full and LAN forms share that layout and differ only in how many controller entries follow
 * the 14-byte header, so both run through encodeFirst and decodeFirst. A received frame goes
 * through INPUTREC_decodeFrame, which checks the length, then decodes and sanitises each record;
 * the plain decode calls check nothing.
 */
#include "system/input_record.h"
#include "platform/byte_order.h"

#include <cstring>

namespace input_record_detail {

// Writing fields at fixed offsets keeps struct padding and host byte order out of the result. The
// sizes follow from it: 14 + 12 * 8 = 110 bytes, or 14 + 12 * 4 = 62.
void encodeFirst(const InputPadRecord& r, uint8_t* out, int controllers) {
    BYTES_putLe32(out + 0, r.mouse);
    BYTES_putLe32(out + 4, r.typedChar);
    BYTES_putLe16(out + 8, r.heading);
    out[10] = r.requestSource;
    out[11] = r.reserved;
    BYTES_putLe16(out + 12, r.request);
    for (int i = 0; i < controllers; ++i) {
        uint8_t* e = out + 14 + 12 * i;
        BYTES_putLe32(e, r.controllers[i].state);
        BYTES_putLe32(e + 4, r.controllers[i].events);
        std::memcpy(e + 8, r.controllers[i].stick, 4);
    }
}

void decodeFirst(const uint8_t* in, InputPadRecord* r, int controllers) {
    *r = InputPadRecord{};
    r->mouse = BYTES_getLe32(in + 0);
    r->typedChar = BYTES_getLe32(in + 4);
    r->heading = uint16_t(BYTES_getLe16(in + 8));
    r->requestSource = in[10];
    r->reserved = in[11];
    r->request = uint16_t(BYTES_getLe16(in + 12));
    for (int i = 0; i < controllers; ++i) {
        const uint8_t* e = in + 14 + 12 * i;
        r->controllers[i].state = BYTES_getLe32(e);
        r->controllers[i].events = BYTES_getLe32(e + 4);
        std::memcpy(r->controllers[i].stick, e + 8, 4);
    }
}

// The flag is only ever lowered, so one flag can gather the outcome of many calls.
template <class T> void keepBits(T& field, uint32_t mask, bool& clean) {
    const T masked = T(field & mask);
    if (masked != field) clean = false;
    field = masked;
}

} // namespace input_record_detail

void INPUTREC_encode(const InputPadRecord& record, uint8_t* out) {
    input_record_detail::encodeFirst(record, out, kInputControllers);
}

void INPUTREC_decode(const uint8_t* in, InputPadRecord* record) {
    input_record_detail::decodeFirst(in, record, kInputControllers);
}

void INPUTREC_encodeLan(const InputPadRecord& record, uint8_t* out) {
    input_record_detail::encodeFirst(record, out, kInputLanControllers);
}

void INPUTREC_decodeLan(const uint8_t* in, InputPadRecord* record) {
    input_record_detail::decodeFirst(in, record, kInputLanControllers);
}

bool INPUTREC_sanitize(InputPadRecord* r, bool lan) {
    bool clean = true;
    auto keep = [&clean](auto& field, uint32_t mask) {
        input_record_detail::keepBits(field, mask, clean);
    };
    keep(r->mouse, 0x3FFFFFFFu);
    keep(r->typedChar, 0xFFFFu);
    keep(r->heading, 0x3FFu);
    keep(r->reserved, 0u);
    keep(r->request, 0x3Fu);
    // Six bits reach 63, so codes 26 to 63 pass the mask above and are caught here.
    if ((r->request & 0x3F) > 25) {
        r->request = 0;
        clean = false;
    }
    for (int i = 0; i < kInputControllers; ++i) {
        InputControllerEntry& e = r->controllers[i];
        if (lan && i >= kInputLanControllers) {
            // Tested before the entry is wiped, so that stray data still shows in the result.
            if (e.state || e.events || e.stick[0] || e.stick[1] || e.stick[2] || e.stick[3])
                clean = false;
            e = InputControllerEntry{};
            continue;
        }
        keep(e.state, 0x00FFFFFFu);
        keep(e.events, 0x007FFFFFu); // bits 16-21: the mapping layer's repeat counter
        // A plug event of 3 names nothing.
        if ((e.state & INPUTSTATE_PLUG_MASK) == INPUTSTATE_PLUG_MASK) {
            e.state &= ~INPUTSTATE_PLUG_MASK;
            clean = false;
        }
    }
    return clean;
}

bool INPUTREC_decodeFrame(const uint8_t* data, size_t size, bool lan,
                          InputPadRecord records[kInputFrameRecords]) {
    const size_t each = lan ? kInputRecordLanBytes : kInputRecordBytes;
    // Longer data passes and its tail is ignored; fetchProper relies on this when it hands over
    // the rest of its packet buffer.
    if (!data || size < each * kInputFrameRecords) return false;
    for (int m = 0; m < kInputFrameRecords; ++m) {
        if (lan)
            INPUTREC_decodeLan(data + each * size_t(m), &records[m]);
        else
            INPUTREC_decode(data + each * size_t(m), &records[m]);
        // The result is dropped on purpose of use: a record that needed changes is kept in its
        // masked form, and the frame still counts.
        INPUTREC_sanitize(&records[m], lan);
    }
    return true;
}
