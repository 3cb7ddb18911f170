/*
 * Serialises six node-and-edge graphs into one big-endian image. An 8-byte header holding the
 * format level is followed by six node counts and six edge counts, so the first graph starts at
 * byte 56. Each graph then writes its nodes followed by its edges, in list order.
 */
#include "tools/lib/environment_writer.h"

#include "sound/dsp/environment.h"

namespace environment_writer_detail {

void be32(std::vector<uint8_t>* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out->push_back(uint8_t(v >> s));
}
void be16(std::vector<uint8_t>* out, int16_t v) {
    out->push_back(uint8_t(uint16_t(v) >> 8));
    out->push_back(uint8_t(uint16_t(v)));
}

} // namespace environment_writer_detail

namespace Tools {

std::vector<uint8_t> writeEnvironmentImage(const EnvImageGraph (&graphs)[6], int formatLevel) {
    namespace d = environment_writer_detail;
    std::vector<uint8_t> out = {0, 0, uint8_t(formatLevel), 0, 0, 0, 0, 0};
    for (const EnvImageGraph& g : graphs)
        d::be32(&out, uint32_t(g.nodes.size()));
    for (const EnvImageGraph& g : graphs)
        d::be32(&out, uint32_t(g.edges.size()));
    for (const EnvImageGraph& g : graphs) {
        for (const EnvImageNode& n : g.nodes) {
            // The type alone fixes the record length; the parameter list does not change it.
            const int bytes = SND_envNodeBytes(n.type);
            const size_t start = out.size();
            out.push_back(uint8_t(n.type));
            out.push_back(uint8_t(n.tag));
            // Eight-byte records keep their parameters from byte 4 when they have two (one-pole),
            // else from byte 2.
            if (bytes == 8 && n.type == SND_ENV_ONE_POLE) d::be16(&out, 0);
            if (bytes == 8 && n.type == SND_ENV_FIR_BAND) d::be16(&out, 0);
            // Parameters beyond the record's length are dropped and missing ones become zeros
            // below. An 8-byte one-pole record has room for two after its four leading bytes.
            for (int16_t p : n.params)
                if (out.size() < start + size_t(bytes)) d::be16(&out, p);
            while (out.size() < start + size_t(bytes))
                out.push_back(0);
        }
        for (const EnvImageEdge& e : g.edges) {
            // Edge records are 12 bytes, and the node numbers are written unchecked.
            d::be32(&out, e.from);
            d::be32(&out, e.to);
            out.push_back(uint8_t(e.selector));
            out.push_back(uint8_t(e.slot));
            out.push_back(0);
            out.push_back(0);
        }
    }
    return out;
}

} // namespace Tools
