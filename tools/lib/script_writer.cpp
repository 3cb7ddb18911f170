/*
 * Converts scripted sequences from text to a tree of descriptions, and from such trees to the
 * binary library. The parser checks only statement form and nesting; number ranges and size limits
 * are checked when the binary is built, so a text that parses can still be refused there. The
 * builder encodes all scripts through one shared writer, which gathers clip names as it meets
 * them, and the name table therefore goes out last.
 */
#include "tools/lib/script_writer.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace Tools {

namespace {

// Low byte first, and only the low 16 bits are kept: 1000 becomes E8 03, -1 becomes FF FF. Callers
// check the range beforehand.
void put16(std::vector<uint8_t>* o, int v) {
    o->push_back(static_cast<uint8_t>(v & 0xFF));
    o->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>* o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        o->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
bool fits16(int v) {
    return v >= -32768 && v <= 32767;
}

// Lives for one whole library, so clip names are shared between scripts and not just within one.
struct ScriptBinWriter {
    std::vector<std::string> strings;
    // Maps a name to its position in strings; the two grow together.
    std::map<std::string, int> index;
    std::string* error;

    // Returns the name's position in the string table, adding it on first sight: the clips "a",
    // "b", "a" get 0, 1, 0.
    int intern(const std::string& s) {
        auto it = index.find(s);
        if (it != index.end()) return it->second;
        strings.push_back(s);
        return index[s] = static_cast<int>(strings.size()) - 1;
    }

    // Appends one node and, for a branch, its whole subtree depth first. A leaf takes 12 bytes and
    // a branch 8 plus its children, so a branch over two clips takes 32. On failure the stream may
    // hold a partial node, and the caller drops it.
    bool node(const ScriptNodeDesc& n, std::vector<uint8_t>* o) {
        // Indexed by branchKind, and the order is not numeric: kind 3 is written as 112, kind 4 as
        // 103. The range check in the BRANCH case guards this lookup.
        static const uint32_t kCodes[15] = {100, 101, 102, 112, 103, 104, 105, 106,
                                            107, 113, 108, 109, 110, 111, 114};
        // put16 would silently cut a larger number, turning 70000 into 4464. All four slots are
        // checked, even those the node's type does not write.
        for (int v : n.v)
            if (!fits16(v)) return fail("a node value outside 16 bits");
        switch (n.type) {
        case ScriptNodeDesc::TRANSITION:
            put32(o, 0);
            put16(o, n.v[0]), put16(o, n.v[1]), put16(o, n.v[2]), put16(o, 0);
            return true;
        case ScriptNodeDesc::CLIP:
            put32(o, 1);
            put16(o, intern(n.clipName)), put16(o, n.v[0]), put16(o, n.v[1]), put16(o, n.v[2]);
            return true;
        case ScriptNodeDesc::EVENT:
            put32(o, 10);
            for (int v : n.v)
                put16(o, v);
            return true;
        case ScriptNodeDesc::BRANCH:
            if (n.branchKind < 0 || n.branchKind > 14) return fail("a branch kind outside 0..14");
            if (n.children.size() > 32767) return fail("a branch with too many children");
            put32(o, kCodes[n.branchKind]);
            // Counts direct children only; each nested branch carries its own count.
            put16(o, n.v[0]), put16(o, static_cast<int>(n.children.size()));
            for (const ScriptNodeDesc& c : n.children)
                if (!node(c, o)) return false;
            return true;
        }
        return fail("an unknown node type");
    }

    bool fail(const char* why) {
        if (error) *error = why;
        return false;
    }
};

} // namespace

// This and the next three builders fill v in the slot order that the writer emits, so a change to
// either side must be matched in the other.
ScriptNodeDesc scriptClip(const std::string& name, int first, int last, int weight) {
    ScriptNodeDesc n;
    n.type = ScriptNodeDesc::CLIP;
    n.clipName = name;
    n.v[0] = first, n.v[1] = last, n.v[2] = weight;
    return n;
}
ScriptNodeDesc scriptTransition(int row, int sixtieths, int weight) {
    ScriptNodeDesc n;
    n.type = ScriptNodeDesc::TRANSITION;
    n.v[0] = row, n.v[1] = sixtieths, n.v[2] = weight;
    return n;
}
ScriptNodeDesc scriptEvent(int kind, int a, int b, int c) {
    ScriptNodeDesc n;
    n.type = ScriptNodeDesc::EVENT;
    n.v[0] = kind, n.v[1] = a, n.v[2] = b, n.v[3] = c;
    return n;
}
ScriptNodeDesc scriptBranch(int kind, int value, std::vector<ScriptNodeDesc> children) {
    ScriptNodeDesc n;
    n.type = ScriptNodeDesc::BRANCH;
    n.branchKind = kind;
    n.v[0] = value;
    n.children = std::move(children);
    return n;
}

// Everything is encoded and checked before out is touched, so a failure leaves its previous
// contents in place.
bool buildScriptBin(const std::vector<ScriptDesc>& scripts, std::vector<uint8_t>* out,
                    std::string* error) {
    ScriptBinWriter w;
    w.error = error;
    if (scripts.size() > 256) return w.fail("more than 256 scripts");
    std::vector<uint8_t> records;
    for (const ScriptDesc& s : scripts) {
        std::vector<uint8_t> stream;
        for (const ScriptNodeDesc& n : s.roots)
            if (!w.node(n, &stream)) return false;
        // The byte length is the limit met first: 2730 root clips take 32760 bytes and fit, 2731
        // take 32772 and do not.
        if (stream.size() > 32767 || s.roots.size() > 32767)
            return w.fail("a script's node stream longer than 32767 bytes");
        if (!fits16(s.identifier) || !fits16(s.word2) || !fits16(s.kind) || !fits16(s.subKind))
            return w.fail("a script header value outside 16 bits");
        put16(&records, s.identifier), put16(&records, s.word2);
        put16(&records, s.kind), put16(&records, s.subKind);
        put16(&records, static_cast<int>(s.roots.size()));
        put16(&records, static_cast<int>(stream.size()));
        records.insert(records.end(), stream.begin(), stream.end());
    }
    // Indices were already written into the records as 16-bit values, so this check must pass
    // before any of them is used.
    if (w.strings.size() > 32767) return w.fail("more than 32767 clip names");
    out->clear();
    // The header is four 16-bit values, with the script count and name count between two zeros. It
    // can only be written now, when the number of distinct names is known.
    put16(out, 0);
    put16(out, static_cast<int>(scripts.size()));
    put16(out, static_cast<int>(w.strings.size()));
    put16(out, 0);
    out->insert(out->end(), records.begin(), records.end());
    // Names follow in index order, each ended by a NUL, so a clip's index is found by counting
    // strings.
    for (const std::string& s : w.strings) {
        out->insert(out->end(), s.begin(), s.end());
        out->push_back(0);
    }
    return true;
}

// Works line by line, with a stack of open lists standing for the nesting. On failure, out keeps
// the scripts read so far.
bool parseScriptText(const std::string& text, std::vector<ScriptDesc>* out, std::string* error) {
    out->clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    // The open node lists: the script's roots, then each open branch's children.
    std::vector<std::vector<ScriptNodeDesc>*> open;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string word;
        // Blank and comment-only lines are skipped but still counted, which keeps the line numbers
        // in messages right.
        if (!(in >> word)) continue;
        std::vector<int> v;
        std::string name;
        // The name has to be taken before the numbers, because the integer loop would stop at it.
        if (word == "clip" && !(in >> name)) return bad("clip without a name");
        for (int x; in >> x;)
            v.push_back(x);
        std::string rest;
        // The integer loop ends by failing, and nothing more could be read until that state is
        // cleared. For "branch 3 1 {" this leaves "{" in rest.
        in.clear();
        in >> rest;
        if (word == "script") {
            if (!open.empty()) return bad("script inside a script");
            if (v.size() < 2) return bad("script needs KIND SUBKIND");
            ScriptDesc d;
            d.kind = v[0], d.subKind = v[1], d.identifier = v.size() > 2 ? v[2] : 0;
            out->push_back(d);
            open.push_back(&out->back().roots);
            continue;
        }
        if (word == "end") {
            // Exactly one open list means the script's roots are open and every branch has been
            // closed.
            if (open.size() != 1) return bad("end without a script, or inside a branch");
            open.clear();
            continue;
        }
        if (word == "}") {
            if (open.size() < 2) return bad("} without a branch");
            open.pop_back();
            continue;
        }
        if (open.empty()) return bad("node outside a script");
        ScriptNodeDesc n;
        // Taken before the padding below, which would make an omitted weight look like 0: "clip
        // run 0 30" gets weight 1, while an explicit 0 stays 0.
        const int weight = v.size() > 2 ? v[2] : 1;
        v.resize(std::max<size_t>(v.size(), 4), 0);
        if (word == "clip")
            n = scriptClip(name, v[0], v[1], weight);
        else if (word == "transition")
            n = scriptTransition(v[0], v[1], weight);
        else if (word == "event")
            n = scriptEvent(v[0], v[1], v[2], v[3]);
        else if (word == "branch") {
            if (rest != "{") return bad("branch KIND VALUE {");
            open.back()->push_back(scriptBranch(v[0], v[1], {}));
            // The stack points into vectors that may reallocate. This holds because only the
            // innermost list grows: a parent gets no new node until this branch is popped, and out
            // gets no new script while a list is open.
            open.push_back(&open.back()->back().children);
            continue;
        } else
            return bad("unknown statement " + word);
        open.back()->push_back(n);
    }
    if (!open.empty()) return bad("script not closed");
    return true;
}

} // namespace Tools
