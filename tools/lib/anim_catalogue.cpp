/*
 * Turns the text of an animation catalogue into a bank description, a list of source motions and a
 * list of goalkeeper saves. Parsing runs line by line: a header line opens a Pending record, and
 * the detail lines after it fill that record, keeping references to other sequences as names. Once
 * the whole text is read, finish sorts the records, gives each its final index and replaces the
 * names with indices, so a line may refer to a sequence listed further down. A ".root" twin of
 * every source is added last. The first failure stops the work with a message and leaves the
 * output partly filled.
 */
#include "tools/lib/anim_catalogue.h"

#include "anim/bank/bank_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace anim_catalogue_detail {

using namespace Animation::BankStream;

// Pairs the first word of a header line with the sequence type it opens.
struct Kind {
    const char* word;
    uint32_t type;
};
constexpr Kind kKinds[] = {{"clip", TYPE_CLIP},
                           {"balltrack", TYPE_BALL_TRACK},
                           {"variant", TYPE_CONTACT_VARIANT},
                           {"timing", TYPE_CONTACT_TIMING},
                           {"gait", TYPE_GAIT_CYCLE},
                           {"movegroup", TYPE_MOVE_GROUP},
                           {"group", TYPE_CONTACT_GROUP},
                           {"camera", TYPE_CAMERA_TRACK}};

// Zero means the word opens no sequence; parseAnimCatalogue relies on this to send the line on to
// the detail parser.
uint32_t kindOf(const std::string& word) {
    for (const Kind& k : kKinds)
        if (word == k.word) return k.type;
    return 0;
}

// A reference by name, resolved once every sequence is known.
struct Ref {
    std::string name;
    // Line of the text that made the reference, so an unknown name is reported where it was
    // written and not where its sequence began.
    int line = 0;
};

// A sequence under construction. It holds what BankSequence cannot take yet: names still to be
// resolved, and header values that finish turns into a motion entry, a default segment or a source
// motion.
struct Pending {
    Tools::BankSequence seq;
    int line = 0;
    float length = 30.0f;
    // Set when the header gives speed, turn or direction; only then is curve filled and later
    // added to the source motions.
    bool motion = false;
    Animation::MotionCurve curve = {};
    // With curveKind and the info fields this makes up the sequence's entry in the shared motion
    // table, while the exit line fills seq.own.
    uint16_t blend = 8;
    uint16_t curveKind = 0;
    uint16_t infoKind = 0;
    Ref info;
    float infoValues[3] = {0.0f, 0.0f, 0.0f};
    // Zero means no follow-on was named; finish then leaves own.kind at 0 and resolves nothing.
    uint16_t followKind = 0;
    Ref follow;
    Ref variantHead;
    Ref linkClip;
    // gaitClips and cycles run parallel to seq.gaitEntries and seq.moveEntries: element k names
    // the sequence whose index goes into entry k, so both must be appended together.
    std::vector<Ref> members, gaitClips, cycles;
};

// The words of one line with "key value" options read by name.
struct Line {
    std::vector<std::string> words;
    int number = 0;
    std::string* error;

    // Returns false so that a parser can report and leave in one statement. The error pointer must
    // not be null, which parseAnimCatalogue ensures.
    bool Fail(const std::string& what) const {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    }
    // The word after the key (from index `from`), or null.
    const std::string* After(const char* key, size_t from = 1) const {
        // The scan ends one word early, so a key standing last with no value counts as absent and
        // the caller's fallback applies.
        for (size_t i = from; i + 1 < words.size(); ++i)
            if (words[i] == key) return &words[i + 1];
        return nullptr;
    }
    float F(const char* key, float fallback, size_t from = 1) const {
        const std::string* w = After(key, from);
        return w ? std::strtof(w->c_str(), nullptr) : fallback;
    }
    long I(const char* key, long fallback, size_t from = 1) const {
        const std::string* w = After(key, from);
        // Base 0 lets the prefix choose the base: "0x10" reads as 16 and "010" as octal 8. IntAt
        // follows the same rule.
        return w ? std::strtol(w->c_str(), nullptr, 0) : fallback;
    }
    // Missing words read as 0, as does text that is no number, so optional trailing values need no
    // length check by the caller.
    float At(size_t i) const {
        return i < words.size() ? std::strtof(words[i].c_str(), nullptr) : 0.0f;
    }
    long IntAt(size_t i) const {
        return i < words.size() ? std::strtol(words[i].c_str(), nullptr, 0) : 0;
    }
};

void setName(Animation::MotionCurve* c, const std::string& name) {
    // Clearing the whole array first leaves zeros after the name, and copying at most size - 1
    // characters keeps a terminator.
    std::memset(c->name, 0, sizeof c->name);
    std::strncpy(c->name, name.c_str(), sizeof c->name - 1);
}

// Copies the bit pattern without converting the value: 1.0f becomes 0x3F800000. Going through
// memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t floatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

bool parseTag(const Line& l, Tools::BankTag* tag, Tools::BankDesc* bank) {
    tag->code = uint16_t(l.IntAt(1));
    tag->value = uint16_t(l.I("frame", 0));
    if (!tagBytes(tag->code)) return l.Fail("tag code " + l.words[1] + " has no layout");
    // Fields come as pairs of type and value and are appended in the order written, which is their
    // order in the stream. For "tag CODE u16 3 f32 1.5" the pairs start at words 2 and 4.
    for (size_t i = 2; i + 1 < l.words.size(); i += 2) {
        const std::string& type = l.words[i];
        const char* v = l.words[i + 1].c_str();
        // The frame was already taken into tag->value above and is no stream field, so the pair is
        // only stepped over.
        if (type == "frame") continue;
        // Parsed as 64 bits because long has 32 on some platforms, where strtol would clamp
        // 4000000000 to 2147483647. The cast then keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
        if (type == "i32" || type == "u32")
            tag->U32(uint32_t(std::strtoll(v, nullptr, 0)));
        else if (type == "u16")
            tag->U16(uint32_t(std::strtol(v, nullptr, 0)));
        else if (type == "f32")
            tag->F32(std::strtof(v, nullptr));
        else if (type == "text")
            tag->U32(bank->AddText(l.words[i + 1]));
        else
            return l.Fail("unknown tag field type " + type);
    }
    return true;
}

// A detail line of the sequence begun last.
bool parseDetail(const Line& l, Pending* p, Tools::BankDesc* bank) {
    const std::string& w = l.words[0];
    Tools::BankSequence& s = p->seq;
    const std::string* name = l.words.size() > 1 ? &l.words[1] : nullptr;
    // Each branch tests its word count along with its word, so a known word with too few values
    // falls through to the error at the end.
    if (w == "segment" && name) {
        Tools::BankSegment g;
        g.source = *name;
        g.length = int16_t(l.I("length", 1));
        g.start = int16_t(l.I("start", 0));
        g.entry = int16_t(l.I("entry", 0));
        g.overlap = int16_t(l.I("overlap", 0));
        g.rate = l.F("rate", 1.0f);
        g.firstSource = int16_t(l.I("first", 0));
        // Needs g.length set above: without "last" the source range ends at the segment's length,
        // so "length 40" alone gives source frames 0 to 40.
        g.lastSource = int16_t(l.I("last", g.length));
        g.curve = uint16_t(l.I("curve", 0));
        g.facingOffset = l.F("facing", 0.0f);
        g.flags = uint16_t(l.I("flags", 0));
        s.segments.push_back(g);
    } else if (w == "layer" && name) {
        Tools::BankLayer g;
        g.source = *name;
        g.group = uint8_t(l.I("group", 2));
        g.first = int16_t(l.I("first", 0));
        g.end = int16_t(l.I("end", 0));
        g.origin = int16_t(l.I("origin", 0));
        g.rate = l.F("rate", 1.0f);
        s.layers.push_back(g);
    } else if (w == "marker" && name) {
        Tools::BankMarker m;
        m.kind = uint16_t(l.IntAt(1));
        m.v1 = uint16_t(l.IntAt(2));
        m.v2 = uint16_t(l.IntAt(3));
        // Kind 0 has a third value and two float offsets, which travel as raw bits in w1 and w2.
        // For other kinds the fourth word is a plain integer for w1.
        if (m.kind == 0) {
            m.v3 = uint16_t(l.IntAt(4));
            m.w1 = floatBits(l.At(5));
            m.w2 = floatBits(l.At(6));
        } else {
            m.w1 = uint32_t(l.IntAt(4));
        }
        s.markers.push_back(m);
    } else if (w == "tag" && name) {
        // A balltrack keeps its tags in trackTags, apart from the sequence tags; every other kind
        // puts them in tags.
        Tools::BankTag tag;
        if (!parseTag(l, &tag, bank)) return false;
        (s.type == TYPE_BALL_TRACK ? s.trackTags : s.tags).push_back(tag);
    } else if (w == "speedtag" && name) {
        s.tags.push_back(Tools::BankTag(TAG_GAIT_SPEED, 0).I32(int32_t(l.IntAt(1))));
    } else if (w == "dirtag" && name) {
        s.tags.push_back(Tools::BankTag(TAG_GAIT_DIRECTION, 0).I32(int32_t(l.IntAt(1))));
    } else if (w == "contact" && l.words.size() >= 5) {
        // The frame becomes the tag's value; direction, distance and height follow as fields, and
        // the order of these calls sets their order in the stream.
        s.tags.push_back(Tools::BankTag(TAG_CONTACT_FRAME, int(l.IntAt(1)))
                             .F32(l.At(2))
                             .U16(uint32_t(l.IntAt(3)))
                             .U16(uint32_t(l.IntAt(4))));
    } else if (w == "height" && name) {
        s.tags.push_back(Tools::BankTag(TAG_CONTACT_HEIGHT, 0).F32(l.At(1)));
    } else if (w == "exit" && name) {
        s.own.exitFrame = uint16_t(l.IntAt(1));
        s.own.exitFacing = l.F("facing", 0.0f);
        s.own.blendTime = uint16_t(l.I("blend", 0));
        s.own.blendCurve = uint16_t(l.I("curve", 0));
        // Only one follow-on is kept: when both keys are present, "follow" wins and "group" is not
        // looked at. The target stays a name here, and finish writes own.kind and own.followIndex.
        if (const std::string* f = l.After("follow")) {
            p->followKind = kFollowOnClip;
            p->follow = {*f, l.number};
            s.own.values[0] = float(l.I("start", 0));
        } else if (const std::string* g = l.After("group")) {
            p->followKind = kFollowOnMoveGroup;
            p->follow = {*g, l.number};
            s.own.values[0] = l.F("speed", 0.0f);
            s.own.values[1] = l.F("phase", 0.0f);
            s.own.values[2] = l.F("direction", 0.0f);
        }
    } else if (w == "info" && l.words.size() >= 3) {
        // Any word other than "group" is taken as a clip. The values wait in Pending because they
        // belong to the shared motion table and not to the sequence itself.
        p->infoKind = l.words[1] == "group" ? kFollowOnMoveGroup : kFollowOnClip;
        p->info = {l.words[2], l.number};
        if (p->infoKind == kFollowOnClip) {
            p->infoValues[0] = float(l.I("start", 0));
        } else {
            p->infoValues[0] = l.F("speed", 0.0f);
            p->infoValues[1] = l.F("phase", 0.0f);
            p->infoValues[2] = l.F("direction", 0.0f);
        }
    } else if (w == "chain" && name) {
        p->variantHead = {*name, l.number};
    } else if (w == "place" && l.words.size() >= 5) {
        s.summary.x = l.At(1);
        s.summary.y = l.At(2);
        s.summary.z = l.At(3);
        s.summary.facing = l.At(4);
    } else if (w == "part" && l.words.size() >= 3) {
        // Key and offset are appended together, which keeps the two lists the same length, as
        // BankSequence requires.
        s.partKeys.push_back(uint16_t(l.IntAt(1)));
        s.partMotionOffsets.push_back(uint16_t(l.IntAt(2)));
    } else if (w == "member" && name) {
        p->members.push_back({*name, l.number});
    } else if (w == "gaitclip" && name) {
        Tools::BankGaitEntry e;
        e.phaseOffset = l.F("phase", 0.0f);
        e.speedKey = l.F("speed", -1.0f);
        // The entry goes in with its clip index still 0; the name pushed beside it lets finish
        // fill that index by position.
        s.gaitEntries.push_back(e);
        p->gaitClips.push_back({*name, l.number});
    } else if (w == "cycle" && name) {
        Tools::BankMoveGroupEntry e;
        e.speedCap = l.F("cap", -1.0f);
        // Looks for "speeds" and "phases" in either order, each needing three words after it. In
        // "cycle RUN speeds 0 5 9" the keyword is word 2 and 2 + 3 is still below the 6 words.
        // Lists left out keep the defaults of BankMoveGroupEntry.
        for (size_t i = 2; i + 3 < l.words.size(); ++i) {
            float* to = l.words[i] == "speeds"   ? e.speeds
                        : l.words[i] == "phases" ? e.phases
                                                 : nullptr;
            for (int k = 0; to && k < 3; ++k)
                to[k] = l.At(i + 1 + size_t(k));
        }
        s.moveEntries.push_back(e);
        p->cycles.push_back({*name, l.number});
    } else if (w == "entry" && l.words.size() >= 8) {
        Tools::BankBallEntry e;
        e.start = int16_t(l.IntAt(1));
        e.end = int16_t(l.IntAt(2));
        e.distance = l.At(3);
        e.direction = l.At(4);
        e.height = l.At(5);
        e.spin = l.At(6);
        e.roll = uint32_t(l.IntAt(7));
        s.ballEntries.push_back(e);
    } else if (w == "linkclip" && name) {
        p->linkClip = {*name, l.number};
    } else if (w == "key" && l.words.size() >= 5) {
        Tools::BankCameraKey k;
        k.frame = uint16_t(l.IntAt(1));
        k.channel = uint16_t(l.IntAt(2));
        k.arriving = l.At(3);
        k.leaving = l.At(4);
        // Tangents are taken only when two words follow the keyword; otherwise both stay 0.
        for (size_t i = 5; i + 2 < l.words.size(); ++i)
            if (l.words[i] == "tangents") {
                k.tangentArriving = l.At(i + 1);
                k.tangentLeaving = l.At(i + 2);
            }
        k.eventFlag = uint16_t(l.I("event", 0));
        s.cameraKeys.push_back(k);
    } else {
        return l.Fail("cannot read \"" + w + "\" here");
    }
    return true;
}

bool parseMotion(const Line& l, Tools::AnimCatalogue* out) {
    if (l.words.size() < 2) return l.Fail("a motion needs a name");
    // At most 26 characters, so that the name with ".root" added comes to no more than 31.
    if (l.words[1].size() >= 27) return l.Fail("source name too long: " + l.words[1]);
    Animation::MotionCurve c = {};
    setName(&c, l.words[1]);
    c.length = l.F("length", 30.0f);
    c.speed = l.F("speed", 0.0f);
    c.turn = l.F("turn", 0.0f);
    c.direction = l.F("direction", 0.0f);
    out->motions.push_back(c);
    return true;
}

// Options are searched from word 2 on, so a sequence whose own name equals an option key is not
// mistaken for that option.
bool parseHeader(const Line& l, uint32_t type, Pending* p) {
    if (l.words.size() < 2) return l.Fail("a sequence needs a name");
    Tools::BankSequence& s = p->seq;
    s.type = type;
    s.name = l.words[1];
    s.column = uint16_t(l.I("column", 0, 2));
    s.flags = uint32_t(l.I("flags", 0, 2));
    p->line = l.number;
    p->length = l.F("length", 30.0f, 2);
    p->blend = uint16_t(l.I("blend", 8, 2));
    p->curveKind = uint16_t(l.I("curve", 0, 2));
    // A length alone does not define a source: it then only sets how long the default segment of a
    // clip is.
    p->motion = l.After("speed", 2) || l.After("turn", 2) || l.After("direction", 2);
    if (p->motion) {
        // The limit for source names applies here because the sequence name doubles as the name of
        // its source.
        if (s.name.size() >= 27) return l.Fail("source name too long: " + s.name);
        setName(&p->curve, s.name);
        p->curve.length = p->length;
        p->curve.speed = l.F("speed", 0.0f, 2);
        p->curve.turn = l.F("turn", 0.0f, 2);
        p->curve.direction = l.F("direction", 0.0f, 2);
    }
    return true;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Puts the sequences in cell order and resolves every name.
bool finish(std::vector<Pending>& pending, Tools::AnimCatalogue* out, std::string* error) {
    // Must come before the index is built, since a sequence's position after sorting is its index
    // in the bank. The stable sort keeps catalogue order among sequences of equal type and column.
    std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
        return a.seq.type != b.seq.type ? a.seq.type < b.seq.type : a.seq.column < b.seq.column;
    });
    std::map<std::string, uint16_t> index;
    // The lookup is never narrower than 16 columns; a sequence in column 20 widens it to 21.
    uint32_t columns = 16;
    for (size_t i = 0; i < pending.size(); ++i) {
        // emplace leaves an existing key alone and returns false in second, which exposes a
        // repeated name. Names must be unique across all kinds, because references carry no kind.
        if (!index.emplace(pending[i].seq.name, uint16_t(i)).second) {
            *error = "line " + std::to_string(pending[i].line) + ": " + pending[i].seq.name +
                     " is listed twice";
            return false;
        }
        columns = std::max<uint32_t>(columns, pending[i].seq.column + 1u);
    }
    // Writes the index of the named sequence, or reports the line of the reference and returns
    // false with the target untouched.
    auto resolve = [&](const Ref& r, uint16_t* at) {
        auto it = index.find(r.name);
        if (it == index.end()) {
            *error = "line " + std::to_string(r.line) + ": no sequence " + r.name;
            return false;
        }
        *at = it->second;
        return true;
    };
    Tools::BankDesc& bank = out->bank;
    bank.columns = columns;
    for (size_t i = 0; i < pending.size(); ++i) {
        Pending& p = pending[i];
        Tools::BankSequence& s = p.seq;
        // A clip without segment lines plays the source of its own name from frame 0 over the
        // header length, with the fraction cut off.
        if (s.type == TYPE_CLIP && s.segments.empty()) {
            Tools::BankSegment g;
            g.source = s.name;
            g.length = int16_t(p.length);
            g.lastSource = g.length;
            s.segments.push_back(g);
        }
        if (p.motion) out->motions.push_back(p.curve);
        if (p.followKind) {
            s.own.kind = p.followKind;
            if (!resolve(p.follow, &s.own.followIndex)) return false;
        }
        // Builds the start entry and shares it between sequences whose entries are equal in every
        // field. Two clips with blend 8, curve 0 and no info line, for example, use the same table
        // entry.
        Tools::BankMotionEntry start;
        start.blendTime = p.blend;
        start.blendCurve = p.curveKind;
        if (p.infoKind) {
            start.kind = p.infoKind;
            std::copy(p.infoValues, p.infoValues + 3, start.values);
            if (!resolve(p.info, &start.followIndex)) return false;
        }
        auto found = std::find(bank.motions.begin(), bank.motions.end(), start);
        // Taken before the push: when nothing matches, found is end() and the difference equals
        // the old size, which is exactly where the new entry lands.
        s.motionIndex = uint16_t(found - bank.motions.begin());
        if (found == bank.motions.end()) bank.motions.push_back(start);
        for (const Ref& r : p.members) {
            // A placeholder goes in first so that resolve has an element to write to.
            s.members.push_back(0);
            if (!resolve(r, &s.members.back())) return false;
        }
        for (size_t k = 0; k < p.gaitClips.size(); ++k)
            if (!resolve(p.gaitClips[k], &s.gaitEntries[k].clip)) return false;
        for (size_t k = 0; k < p.cycles.size(); ++k)
            if (!resolve(p.cycles[k], &s.moveEntries[k].cycle)) return false;
        // An empty name means no linkclip line was given, and clipIndex stays 0.
        if (!p.linkClip.name.empty() && !resolve(p.linkClip, &s.clipIndex)) return false;
    }
    // Variant chains in index order from their heads.
    std::map<uint16_t, std::vector<uint16_t>> chains;
    // Walking in index order makes each member list ascending, whatever the order of the chain
    // lines in the text.
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].variantHead.name.empty()) continue;
        uint16_t head = 0;
        if (!resolve(pending[i].variantHead, &head)) return false;
        chains[head].push_back(uint16_t(i));
    }
    for (auto& [head, rest] : chains) {
        std::vector<uint16_t> chain{head};
        // A head may carry a chain line naming itself; skipping it here keeps it from appearing
        // twice and breaking the links.
        for (uint16_t m : rest)
            if (m != head) chain.push_back(m);
        // With head 4 and members 5 and 7 the next fields become 5, 7 and 0xFFFF, and all three
        // sequences get head 4. Sequences outside a chain keep chainSet false.
        for (size_t k = 0; k < chain.size(); ++k) {
            Tools::BankSequence& s = pending[chain[k]].seq;
            s.chainSet = true;
            s.summary.head = head;
            s.summary.next = k + 1 < chain.size() ? chain[k + 1] : 0xFFFF;
        }
    }
    // Comes last because it empties the records that the chain step still writes to. The order is
    // kept, so every resolved index matches its place in bank.sequences.
    for (Pending& p : pending)
        bank.sequences.push_back(std::move(p.seq));
    return true;
}

} // namespace anim_catalogue_detail

namespace Tools {

bool parseAnimCatalogue(const std::string& text, AnimCatalogue* out, std::string* error) {
    using namespace anim_catalogue_detail;
    std::string ignored;
    // Gives the helpers a string to write to, so none of them has to test for null.
    if (!error) error = &ignored;
    *out = AnimCatalogue();
    std::vector<Pending> pending;
    std::istringstream in(text);
    int number = 0;
    // Blank and comment lines count too, so reported numbers match the text. A carriage return
    // before the line end is whitespace to split and vanishes.
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        const size_t hash = raw.find('#');
        Line l{split(hash == std::string::npos ? raw : raw.substr(0, hash)), number, error};
        if (l.words.empty()) continue;
        if (l.words[0] == "motion") {
            if (!parseMotion(l, out)) return false;
        } else if (const uint32_t type = kindOf(l.words[0])) {
            // The record stays the last one until the next header, which is how detail lines find
            // their sequence.
            pending.emplace_back();
            if (!parseHeader(l, type, &pending.back())) return false;
        } else if (pending.empty()) {
            return l.Fail("\"" + l.words[0] + "\" before the first sequence");
        } else if (l.words[0] == "keepersave") {
            if (l.words.size() < 4)
                return l.Fail("keepersave needs a mask, a position and a delay");
            // Stored beside the bank under the clip's name and not as an index, so finish does not
            // touch it.
            KeeperSaveDesc k;
            k.clip = pending.back().seq.name;
            k.mask = uint32_t(l.IntAt(1));
            k.getup = l.words[2];
            k.getupDelay = uint32_t(l.IntAt(3));
            // Step names start at word 5, and only if word 4 is "steps"; otherwise the list stays
            // empty.
            for (size_t i = 5; i < l.words.size() && l.words[4] == "steps"; ++i)
                k.steps.push_back(l.words[i]);
            out->keeperSaves.push_back(std::move(k));
        } else if (!parseDetail(l, &pending.back(), &out->bank)) {
            return false;
        }
    }
    if (!finish(pending, out, error)) return false;
    // Every source has its root channel under the name with ".root".
    const size_t sources = out->motions.size();
    for (size_t i = 0; i < sources; ++i) {
        // Works on a copy: the push below may reallocate the vector, and the source must keep its
        // plain name.
        Animation::MotionCurve root = out->motions[i];
        std::strncat(root.name, ".root", sizeof root.name - std::strlen(root.name) - 1);
        out->motions.push_back(root);
    }
    return true;
}

// Reads the file whole and puts the path in front of a parse message. When the file cannot be
// opened, *out is left as it was; a parse that fails has already reset it.
bool loadAnimCatalogue(const std::string& path, AnimCatalogue* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!parseAnimCatalogue(text, out, error)) {
        if (error) *error = path + ": " + *error;
        return false;
    }
    return true;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The numbers are the sequence types of BankSequence, such as 6 for a move group.
const std::vector<RequiredSequence>& requiredSequences() {
    static const std::vector<RequiredSequence> names = {
        {"PHASE_MOVEGROUP", 6},
        {"PLAYER_WALK_MG", 6},
        {"PLAYER_INJURY_LOWER_MG", 6},
        {"PLAYER_INJURY_UPPER_MG", 6},
        {"KEEPER_WITH_BALL2_01_05", 6},
        {"KEEPER_NO_BALL3_01_05", 6},
        {"KEEPER_NO_BALL_ANTICIPATION01_05", 6},
        {"PLAYER_ARM_UP_MG", 6},
        {"PHASE_MARKING_05", 6},
        {"PHASE_MARKING_CORNER", 6},
        {"STAND_JOSTLE_MG", 6},
        {"FREEKICK_MG", 6},
        {"DRIBBLE_MOVEGROUP_05", 6},
        {"DEFAULT_IDLE", 1},
        {"THROW_IN_COMP", 3},
    };
    return names;
}

// Lists a source together with its root channel, in the same ".root" form that parseAnimCatalogue
// gives its own sources.
const std::vector<std::string>& requiredSourceNames() {
    static const std::vector<std::string> names = {"AAAAAA", "AAAAAA.root"};
    return names;
}

} // namespace Tools
