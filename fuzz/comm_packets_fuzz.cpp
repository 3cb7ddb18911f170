// Packets from peers into a connected comm layer: machine ids, record and data lengths, control
// values, block announcements, continuations and CRCs, mixed with the layer's own service ticks,
// takes and stamps. The layer must refuse what is malformed without reading or writing past a
// buffer and without an allocation sized by a peer.
//
// Input: byte 0 chooses the session (bit 0: online peers, else LAN; bit 1: this machine joins,
// else it creates the game). Then operations: a byte below 0xF0 is a packet from remote link
// (byte & 3) of the length in the next two bytes (little-endian, modulo 600), whose bytes follow;
// 0xF0 and above is an action of the layer (below).
#include "net/comm_layer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class FuzzLinks final : public Comm::Environment, public Comm::LinkSet {
  public:
    Comm::Layer* layer = nullptr;
    bool joining = false;
    uint32_t now = 0;

    uint32_t ticks() override { return now; }
    void poll() override {
        ++now;
        // A joining machine asks the creator for its id: the answer comes at once.
        if (joining && layer) {
            const uint8_t reply[] = {Comm::headerByte(0, Comm::PACKET_CONTROL, 0),
                                     0,
                                     0,
                                     0,
                                     7,
                                     0,
                                     0,
                                     0,
                                     Comm::CONTROL_MACHINE_ID,
                                     1,
                                     0,
                                     0,
                                     0};
            layer->receive(0, reply, sizeof reply);
        }
    }
    int setting(const char*) override { return 1; }
    void attachServiceTick(Comm::Layer&) override {}
    void detachServiceTick(Comm::Layer&) override {}

    bool open() override { return true; }
    void closeTransport() override {}
    uint32_t localAddress() override { return 0x7F000001; }
    void completePendingLinks(Comm::LinkEvents& events) override {
        if (joining) {
            events.linkMade(0);
        } else {
            for (int link = 1; link <= 3; ++link)
                events.linkMade(link);
        }
    }
    void service(Comm::LinkEvents&) override {}
    bool send(int, const uint8_t* bytes, size_t length) override {
        // What the layer sends is read whole, as a link would.
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum = uint8_t(sum + bytes[i]);
        sink += sum;
        return length <= size_t(Comm::kPacketBytes);
    }
    void close(int) override {}
    void closeAll() override {}
    uint32_t sink = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    FuzzLinks links;
    Comm::Layer layer(links, links);
    links.layer = &layer;
    links.joining = (data[0] & 2) != 0;
    layer.command(0, nullptr, 0);
    layer.command(3, nullptr, (data[0] & 1) ? Comm::TRANSPORT_ONLINE : Comm::TRANSPORT_LAN);
    layer.command(4, nullptr, !links.joining);
    layer.command(6, nullptr, 0);
    layer.command(2, nullptr, 0);
    links.joining = false;

    static uint8_t buffer[Comm::kMaxBlockBytes];
    size_t at = 1;
    int operations = 0;
    while (at < size && ++operations < 4096) {
        const uint8_t op = data[at++];
        const uint8_t arg = at < size ? data[at] : 0;
        if (op < 0xF0) {
            if (at + 2 > size) break;
            size_t length = (data[at] | size_t(data[at + 1]) << 8) % 600;
            at += 2;
            if (length > size - at) length = size - at;
            // Copied out so that the sanitizers see the packet's own end.
            std::vector<uint8_t> packet(data + at, data + at + length);
            at += length;
            layer.receive(op & 3, packet.data(), packet.size());
            continue;
        }
        switch (op - 0xF0) {
        case 0:
            layer.serviceTick();
            break;
        case 1:
            layer.command(19, buffer, 0);
            break;
        case 2:
        case 3:
        case 4: {
            ++at;
            // The destination's room comes from the input; the take may use no more of it.
            const int room = arg * 32;
            std::vector<uint8_t> destination(size_t(room) + 1);
            layer.command(op == 0xF2 ? 21 : op == 0xF3 ? 24 : 26, destination.data(), room);
            break;
        }
        case 5:
            layer.command(14, nullptr, 0);
            break;
        case 6:
            ++at;
            layer.command(17, nullptr, arg);
            break;
        case 7: {
            ++at;
            std::memset(buffer, arg, 128);
            layer.command(18, buffer, arg % 128);
            break;
        }
        case 8:
            layer.command(13, nullptr, 0);
            break;
        case 9:
            ++at;
            layer.disconnect(arg & 3);
            break;
        case 10:
            ++at;
            layer.connect(arg & 3);
            break;
        default:
            layer.serviceTick();
            layer.serviceTick();
            break;
        }
    }
    layer.command(1, nullptr, 0);
    return 0;
}
