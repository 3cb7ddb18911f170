/*
 * Writes compiled scenes and reads the text form they are described in. parseSceneText first
 * expands repeats, then walks the lines into a SceneSource, and buildCompiledScene lays that out
 * through one growing SceneImage. The image holds strings in two ways: some fields store the
 * offset of text placed in the image, others a number in a shared string table. That table is
 * written only after every record, because each name is numbered when it is first used. The header
 * is filled in last, once all offsets and counts are known.
 */
#include "tools/lib/scene_writer.h"

#include <cstring>
#include <map>

namespace Tools {
namespace {

// Growing byte image plus the table of numbered names. Callers keep offsets, not pointers, since
// each append can move the storage. The first 108 bytes are the header, so no data can start at
// offset 0 and 0 is free to mean "none".
class SceneImage {
  public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(108, 0);

    // Adds a zeroed block at the next multiple of 4 and returns its offset: after text has left
    // the image 109 bytes long, the block starts at 112. Fields that a writer does not set
    // therefore stay 0.
    uint32_t reserve(uint32_t size) {
        while (bytes.size() % 4)
            bytes.push_back(0);
        const uint32_t at = uint32_t(bytes.size());
        std::vector<uint8_t> grown(bytes.size() + size, 0);
        std::copy(bytes.begin(), bytes.end(), grown.begin());
        bytes.swap(grown);
        return at;
    }
    // Overwrites four bytes already in the image, in the host's byte order; the range must have
    // been reserved before. The address is taken inside the call, after the arguments are
    // evaluated, so a value argument such as text() may grow the image first.
    void put(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void putFloat(uint32_t at, float v) { std::memcpy(bytes.data() + at, &v, 4); }
    // Appends the characters and a terminator at the current end, unaligned, and without sharing
    // equal strings. Any later reserve() restores the alignment.
    uint32_t text(const std::string& t) {
        if (t.empty()) return 0;
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
        return at;
    }
    // Numbers names in the order of first use and gives a repeated name its earlier number. An
    // empty name is 0xFFFFFFFF, since 0 is the number of the first real name. Nothing is added to
    // the image here; the text follows in stringTable().
    uint32_t name(const std::string& n) {
        if (n.empty()) return 0xFFFFFFFFu;
        auto it = index_.find(n);
        if (it != index_.end()) return it->second;
        const uint32_t i = uint32_t(strings_.size());
        strings_.push_back(n);
        index_[n] = i;
        return i;
    }
    // One 8-byte entry an argument, with the name's number in the first word and the second left
    // 0. An empty list takes no space and returns 0.
    uint32_t arguments(const std::vector<std::string>& args) {
        if (args.empty()) return 0;
        const uint32_t at = reserve(uint32_t(args.size()) * 8);
        for (size_t i = 0; i < args.size(); ++i)
            put(at + uint32_t(i) * 8, name(args[i]));
        return at;
    }
    // Writes the names back to back in the order of their numbers, each followed by its terminator
    // and `padding` more zeros: with a padding of 3, "ab" takes 6 bytes. It must run after the
    // last name() call, or names numbered later would be absent from the table.
    uint32_t stringTable(uint32_t padding) {
        const uint32_t at = uint32_t(bytes.size());
        for (const std::string& s : strings_) {
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.insert(bytes.end(), 1 + padding, 0);
        }
        return at;
    }
    uint32_t stringCount() const { return uint32_t(strings_.size()); }

  private:
    std::vector<std::string> strings_;
    std::map<std::string, uint32_t> index_;
};

// Fills an 88-byte record that the caller has reserved and zeroed. Texts, arguments and tables are
// appended behind it as they come up, and the record keeps their offsets. A table's count and
// offset are written only when it has entries, so both stay 0 otherwise.
void writeModel(SceneImage& im, uint32_t at, const SceneModelSource& m) {
    im.put(at + 0x00, uint32_t(m.pass));
    im.put(at + 0x04, im.text(m.name));
    im.put(at + 0x08, im.name(m.rangeNear));
    im.put(at + 0x10, im.name(m.rangeFar));
    im.put(at + 0x18, uint32_t(m.lodGroup));
    im.put(at + 0x20, im.name(m.morphWeights));
    im.put(at + 0x24, im.name(m.morphCount));
    im.put(at + 0x28, uint32_t(m.arguments.size()));
    im.put(at + 0x2C, im.arguments(m.arguments));
    if (!m.partSwitches.empty()) {
        // Entries are 12 bytes: the part name as an offset to text, the variable as a name number,
        // and a last word left 0.
        const uint32_t t = im.reserve(uint32_t(m.partSwitches.size()) * 12);
        for (size_t i = 0; i < m.partSwitches.size(); ++i) {
            im.put(t + uint32_t(i) * 12, im.text(m.partSwitches[i].part));
            im.put(t + uint32_t(i) * 12 + 4, im.name(m.partSwitches[i].variable));
        }
        im.put(at + 0x30, uint32_t(m.partSwitches.size()));
        im.put(at + 0x34, t);
    }
    if (!m.exports.empty()) {
        const uint32_t t = im.reserve(uint32_t(m.exports.size()) * 8);
        for (size_t i = 0; i < m.exports.size(); ++i) {
            im.put(t + uint32_t(i) * 8, im.text(m.exports[i].element));
            im.put(t + uint32_t(i) * 8 + 4, im.name(m.exports[i].target));
        }
        im.put(at + 0x38, uint32_t(m.exports.size()));
        im.put(at + 0x3C, t);
    }
    im.put(at + 0x40, im.name(m.matrix));
    im.put(at + 0x44, im.name(m.visibleIf));
    im.put(at + 0x4C, im.name(m.stateOverride));
}

// Fills a reserved 108-byte record in the same way. Nested arrays go parent first: the whole array
// of sets or models is reserved in one piece, then each element's own data lands after it.
// Reserving element by element would break the fixed stride by which the records are addressed.
void writeNode(SceneImage& im, uint32_t at, const SceneNodeSource& n) {
    im.put(at + 0x00, im.name(n.loadIf));
    im.put(at + 0x04, uint32_t(n.loadIfValue));
    im.put(at + 0x0C, im.name(n.visibleIf));
    im.put(at + 0x14, im.name(n.pose));
    im.put(at + 0x18, im.name(n.transform));
    im.put(at + 0x1C, n.hasBounds ? 1u : 0u);
    for (int k = 0; k < 3; ++k)
        im.putFloat(at + 0x20 + 4 * uint32_t(k), n.boundsCentre[k]);
    im.putFloat(at + 0x2C, n.boundsRadius);
    im.put(at + 0x30, im.name(n.variable));
    if (!n.textureSets.empty()) {
        // A set is 24 bytes: texture count and offset, swap count and offset, then its name. With
        // two sets at offset S, the second record is at S + 24 and the textures of the first start
        // at S + 48.
        const uint32_t sets = im.reserve(uint32_t(n.textureSets.size()) * 24);
        for (size_t i = 0; i < n.textureSets.size(); ++i) {
            const SceneTextureSetSource& s = n.textureSets[i];
            const uint32_t r = sets + uint32_t(i) * 24;
            im.put(r + 0, uint32_t(s.textures.size()));
            if (!s.textures.empty()) {
                const uint32_t e = im.reserve(uint32_t(s.textures.size()) * 12);
                im.put(r + 4, e);
                for (size_t k = 0; k < s.textures.size(); ++k) {
                    im.put(e + uint32_t(k) * 12, im.text(s.textures[k].name));
                    im.put(e + uint32_t(k) * 12 + 4, uint32_t(s.textures[k].arguments.size()));
                    im.put(e + uint32_t(k) * 12 + 8, im.arguments(s.textures[k].arguments));
                }
            }
            im.put(r + 8, uint32_t(s.swaps.size()));
            if (!s.swaps.empty()) {
                // Swap entries are 20 bytes, of which the target and the selector's name number
                // are set and the other three words stay 0.
                const uint32_t w = im.reserve(uint32_t(s.swaps.size()) * 20);
                im.put(r + 12, w);
                for (size_t k = 0; k < s.swaps.size(); ++k) {
                    im.put(w + uint32_t(k) * 20, uint32_t(s.swaps[k].target));
                    im.put(w + uint32_t(k) * 20 + 4, im.name(s.swaps[k].selector));
                }
            }
            im.put(r + 16, im.text(s.name));
        }
        im.put(at + 0x38, uint32_t(n.textureSets.size()));
        im.put(at + 0x3C, sets);
    }
    if (!n.models.empty()) {
        const uint32_t models = im.reserve(uint32_t(n.models.size()) * 88);
        for (size_t i = 0; i < n.models.size(); ++i)
            writeModel(im, models + uint32_t(i) * 88, n.models[i]);
        im.put(at + 0x40, uint32_t(n.models.size()));
        im.put(at + 0x44, models);
    }
    im.put(at + 0x48, im.name(n.init));
    im.put(at + 0x4C, im.name(n.passFunction));
    im.put(at + 0x50, uint32_t(n.passFunctionPass));
    im.put(at + 0x54, im.name(n.purge));
    im.put(at + 0x58, im.name(n.user));
    im.put(at + 0x60, im.text(n.group));
    im.put(at + 0x64, im.text(n.tag));
}

} // namespace

// Nodes come first, so with any present their array starts right after the header, at 108; two
// nodes put the next block at 324. Steps and pass names follow, then the string table. Empty
// arrays are given offset 0.
std::vector<uint8_t> buildCompiledScene(const SceneSource& scene) {
    SceneImage im;
    const uint32_t nodeCount = uint32_t(scene.nodes.size());
    const uint32_t nodes = nodeCount ? im.reserve(nodeCount * 108) : 0;
    for (uint32_t i = 0; i < nodeCount; ++i)
        writeNode(im, nodes + i * 108, scene.nodes[i]);
    const uint32_t steps = scene.steps.empty() ? 0 : im.reserve(uint32_t(scene.steps.size()) * 8);
    // Each step is two words: 1 and a name number for a callback, or 0 and a node index. The steps
    // keep the order of the source.
    for (size_t i = 0; i < scene.steps.size(); ++i) {
        const SceneStepSource& s = scene.steps[i];
        im.put(steps + uint32_t(i) * 8, s.callback ? 1u : 0u);
        im.put(steps + uint32_t(i) * 8 + 4, s.callback ? im.name(s.name) : s.node);
    }
    const uint32_t passNames =
        scene.passNames.empty() ? 0 : im.reserve(uint32_t(scene.passNames.size()) * 4);
    for (size_t i = 0; i < scene.passNames.size(); ++i)
        im.put(passNames + uint32_t(i) * 4, im.name(scene.passNames[i]));
    // Steps and pass names add names too, so the table can be placed only now.
    const uint32_t strings = im.stringTable(scene.stringPadding);
    // The header is written at fixed offsets into the bytes set aside when the image was created;
    // the words not named here stay 0.
    im.put(0x38, scene.passMask);
    im.put(0x40, im.stringCount());
    im.put(0x44, im.stringCount() ? strings : 0);
    im.put(0x48, nodeCount);
    im.put(0x4C, nodes);
    im.put(0x50, scene.passCount);
    im.put(0x5C, uint32_t(scene.steps.size()));
    im.put(0x60, steps);
    im.put(0x64, uint32_t(scene.passNames.size()));
    im.put(0x68, passNames);
    return im.bytes;
}

} // namespace Tools

// ---- Scene text ----------------------------------------------------------------------------
//
// Line-based; "#" starts a comment. Top level:
//   passes NAME...                 the pass names, numbered from 0 (the pass count)
//   mask VALUE                     enabled passes (default all)
//   callback NAME                  a callback step
//   repeat VAR FIRST LAST ... endrepeat   the lines between, with {VAR} replaced by each value
//   node TAG ... endnode           a node and its step
// In a node:
//   group, visible, pose, transform, variable, init, purge, user NAME
//   loadif NAME VALUE;  bounds X Y Z RADIUS;  passfn NAME PASS
//   textures NAME                  starts a texture set; then:
//     texture FILE [ARGUMENT...];  swap TARGET SELECTOR (TARGET a number or 'abcd')
//   model FILE [key=value...]      pass= lod= near= far= matrix= visible= state= weights=
//                                  count= args=a,b,...  switch=part:variable  export=entry:target
// A PASS is a pass name or a number.

#include <sstream>

namespace Tools {
namespace {

// Splits on any white space, so indentation, tabs and a trailing carriage return vanish and a
// blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Empty pieces in the middle are kept but one at the end is not: "a,,b" gives three pieces, "a,b,"
// two, and empty text none.
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        out.push_back(part);
    return out;
}

// The whole text must be a number. Base 0 accepts decimal, 0x hexadecimal and a leading 0 for
// octal, so "010" is 8. Parsing in 64 bits lets a mask such as 0xFFFFFFFF through, which becomes
// -1 here and regains its bits when the caller casts it to unsigned. Text without digits makes
// stoll throw, which counts as failure.
bool number(const std::string& text, int32_t* out) {
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used, 0);
        if (used != text.size()) return false;
        *out = int32_t(v);
        return true;
    } catch (...) {
        return false;
    }
}

// Trailing characters make it fail, though `out` has by then received the part that was read.
bool real(const std::string& text, float* out) {
    try {
        size_t used = 0;
        *out = std::stof(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

} // namespace

// Works in two passes over the text: repeats are unrolled into a flat list of lines, then that
// list is parsed with the open node and texture set as the only state. `out` is reset at the start
// and may be partly filled on failure.
bool parseSceneText(const std::string& text, SceneSource* out, std::string* error) {
    *out = SceneSource{};
    // Expand repeats first.
    std::vector<std::pair<int, std::string>> lines;
    {
        // Each line is stored with its number in the source, so that an error inside an unrolled
        // repeat still points at the line the user wrote.
        std::vector<std::string> raw = split(text, '\n');
        for (size_t i = 0; i < raw.size(); ++i) {
            std::string line = raw[i];
            const size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            std::vector<std::string> w = words(line);
            if (!w.empty() && w[0] == "repeat") {
                int32_t first, last;
                if (w.size() != 4 || !number(w[2], &first) || !number(w[3], &last)) {
                    *error = "line " + std::to_string(i + 1) + ": repeat VAR FIRST LAST";
                    return false;
                }
                std::vector<std::pair<int, std::string>> body;
                size_t j = i + 1;
                // The body ends at the first "endrepeat", so repeats do not nest: an inner
                // "repeat" is copied as an ordinary line and rejected by the second pass.
                for (; j < raw.size(); ++j) {
                    std::string b = raw[j];
                    const size_t h = b.find('#');
                    if (h != std::string::npos) b.erase(h);
                    if (words(b) == std::vector<std::string>{"endrepeat"}) break;
                    body.emplace_back(int(j + 1), b);
                }
                if (j == raw.size()) {
                    *error = "line " + std::to_string(i + 1) + ": repeat without endrepeat";
                    return false;
                }
                const std::string key = "{" + w[1] + "}";
                // Both ends are included: "repeat I 0 2" emits the body three times, with {I} as
                // 0, 1 and 2. When LAST is below FIRST the body disappears. Each round edits a
                // copy of the line, so the placeholder is still there for the next value.
                for (int32_t v = first; v <= last; ++v)
                    for (auto [number, b] : body) {
                        for (size_t at; (at = b.find(key)) != std::string::npos;)
                            b.replace(at, key.size(), std::to_string(v));
                        lines.emplace_back(number, b);
                    }
                // Resumes at the "endrepeat" line, which the loop's increment then skips.
                i = j;
                continue;
            }
            lines.emplace_back(int(i + 1), line);
        }
    }
    auto bad = [&](int line, const std::string& what) {
        *error = "line " + std::to_string(line) + ": " + what;
        return false;
    };
    // A declared name is tried before a number. Only names from a "passes" line further up are
    // known, so that line has to precede the nodes that use them.
    auto passNumber = [&](const std::string& name, int32_t* pass) {
        for (size_t i = 0; i < out->passNames.size(); ++i)
            if (out->passNames[i] == name) {
                *pass = int32_t(i);
                return true;
            }
        return number(name, pass);
    };
    // Both point at the last element of a vector. No node can be added while one is open, and
    // `set` is taken anew after each set is added, so neither outlives a move of the storage.
    SceneNodeSource* node = nullptr;
    SceneTextureSetSource* set = nullptr;
    for (const auto& [at, line] : lines) {
        const std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        const std::string& key = w[0];
        if (!node) {
            if (key == "passes") {
                out->passNames.assign(w.begin() + 1, w.end());
                out->passCount = uint32_t(out->passNames.size());
            } else if (key == "mask" && w.size() == 2) {
                int32_t v;
                if (!number(w[1], &v)) return bad(at, "mask VALUE");
                out->passMask = uint32_t(v);
            } else if (key == "callback" && w.size() == 2) {
                out->steps.push_back({true, 0, w[1]});
            } else if (key == "node" && w.size() == 2) {
                out->nodes.emplace_back();
                node = &out->nodes.back();
                node->tag = w[1];
                set = nullptr;
                // A node's step is recorded as soon as the node opens, which keeps nodes and
                // callbacks in the order in which the text names them.
                out->steps.push_back({false, uint32_t(out->nodes.size() - 1), ""});
            } else {
                return bad(at, "unknown line '" + key + "'");
            }
            continue;
        }
        if (key == "endnode") {
            node = nullptr;
            set = nullptr;
        } else if (w.size() == 2 &&
                   (key == "group" || key == "visible" || key == "pose" || key == "transform" ||
                    key == "variable" || key == "init" || key == "purge" || key == "user")) {
            std::string* field = key == "group"       ? &node->group
                                 : key == "visible"   ? &node->visibleIf
                                 : key == "pose"      ? &node->pose
                                 : key == "transform" ? &node->transform
                                 : key == "variable"  ? &node->variable
                                 : key == "init"      ? &node->init
                                 : key == "purge"     ? &node->purge
                                                      : &node->user;
            *field = w[1];
        } else if (key == "loadif" && w.size() == 3) {
            node->loadIf = w[1];
            if (!number(w[2], &node->loadIfValue)) return bad(at, "loadif NAME VALUE");
        } else if (key == "bounds" && w.size() == 5) {
            node->hasBounds = true;
            if (!real(w[1], &node->boundsCentre[0]) || !real(w[2], &node->boundsCentre[1]) ||
                !real(w[3], &node->boundsCentre[2]) || !real(w[4], &node->boundsRadius))
                return bad(at, "bounds X Y Z RADIUS");
        } else if (key == "passfn" && w.size() == 3) {
            node->passFunction = w[1];
            if (!passNumber(w[2], &node->passFunctionPass)) return bad(at, "unknown pass " + w[2]);
        } else if (key == "textures" && w.size() == 2) {
            // Later "texture" and "swap" lines go to this set until another "textures" line or the
            // end of the node; before the first set they are rejected as unknown.
            node->textureSets.push_back({w[1], {}, {}});
            set = &node->textureSets.back();
        } else if (key == "texture" && w.size() >= 2 && set) {
            set->textures.push_back({w[1], std::vector<std::string>(w.begin() + 2, w.end())});
        } else if (key == "swap" && w.size() == 3 && set) {
            SceneSwapSource swap;
            swap.selector = w[2];
            // A quoted target is four characters packed with the first in the top byte: 'kitc'
            // becomes 0x6B697463. The length of 6 counts both quotes.
            if (w[1].size() == 6 && w[1].front() == '\'' && w[1].back() == '\'')
                swap.target =
                    int32_t(uint32_t(uint8_t(w[1][1])) << 24 | uint32_t(uint8_t(w[1][2])) << 16 |
                            uint32_t(uint8_t(w[1][3])) << 8 | uint8_t(w[1][4]));
            else if (!number(w[1], &swap.target))
                return bad(at, "swap TARGET SELECTOR");
            set->swaps.push_back(swap);
        } else if (key == "model" && w.size() >= 2) {
            SceneModelSource m;
            m.name = w[1];
            for (size_t i = 2; i < w.size(); ++i) {
                // Only the first "=" separates, so a value may contain further ones.
                const size_t eq = w[i].find('=');
                if (eq == std::string::npos) return bad(at, "model option '" + w[i] + "'");
                const std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
                if (k == "pass") {
                    if (!passNumber(v, &m.pass)) return bad(at, "unknown pass " + v);
                } else if (k == "lod") {
                    if (!number(v, &m.lodGroup)) return bad(at, "lod=NUMBER");
                } else if (k == "near") {
                    m.rangeNear = v;
                } else if (k == "far") {
                    m.rangeFar = v;
                } else if (k == "matrix") {
                    m.matrix = v;
                } else if (k == "visible") {
                    m.visibleIf = v;
                } else if (k == "state") {
                    m.stateOverride = v;
                } else if (k == "weights") {
                    m.morphWeights = v;
                } else if (k == "count") {
                    m.morphCount = v;
                } else if (k == "args") {
                    m.arguments = split(v, ',');
                } else if (k == "switch" || k == "export") {
                    // Split at the first colon, giving the part and its variable or the exported
                    // element and its target.
                    const size_t colon = v.find(':');
                    if (colon == std::string::npos) return bad(at, k + "=A:B");
                    if (k == "switch")
                        m.partSwitches.push_back({v.substr(0, colon), v.substr(colon + 1)});
                    else
                        m.exports.push_back({v.substr(0, colon), v.substr(colon + 1)});
                } else {
                    return bad(at, "model option '" + k + "'");
                }
            }
            node->models.push_back(m);
        } else {
            return bad(at, "unknown node line '" + key + "'");
        }
    }
    // An unclosed node is reported at the last line of the expanded text.
    if (node) return bad(int(lines.empty() ? 0 : lines.back().first), "node without endnode");
    return true;
}

} // namespace Tools
