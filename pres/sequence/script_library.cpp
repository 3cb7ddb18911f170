/*
 * Checks the image of script.bin, unpacks one script at a time into a node tree and walks that
 * tree into a flat step list. Build indexes the records and strings and vets each node stream;
 * Expand and ReadNode rely on this and read without bounds tests. Evaluate then descends from the
 * roots, where branches choose children by match facts or random draws and leaves become steps.
 * Strings and node payloads point into the caller's image, which must outlive the library. The
 * SCRIPTLIB functions hold one shared library: set the source, make it ready, then get it.
 */
#include "pres/sequence/script_library.h"

#include "system/game_random.h"
#include "system/settings_database.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace PRES {

namespace script_library_detail {

int readI16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The file's type codes do not follow the order of the kinds EvaluateNode switches on: 103 becomes
// 4 and 112 becomes 3. The result is -1 for a type that is no branch.
int branchKindOf(uint32_t type) {
    static const int kKinds[15] = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 3, 9, 14};
    return (type >= 100 && type <= 114) ? kKinds[type - 100] : -1;
}

void fail(char* error, size_t size, const char* fmt, int a = 0, int b = 0) {
    if (error && size > 0) {
        char text[160];
        std::snprintf(text, sizeof text, fmt, a, b);
        std::snprintf(error, size, "script.bin: %s", text);
    }
}

// Walks one record's node stream without recursion and checks everything expansion relies on:
// known node types, payloads inside the stream, clip names inside the string table, nesting and
// shuffle sizes, and that the unpacked script fits the expansion buffer.
bool checkStream(const uint8_t* p, const uint8_t* end, int roots, int strings, int record,
                 char* error, size_t errorSize) {
    // Stands in for a call stack: each level counts the nodes still to be read there. A level at
    // zero is popped and a branch with children pushes its count, so the walk ends when the root
    // level is used up.
    int remaining[kScriptMaxDepth];
    int depth = 1;
    remaining[0] = roots;
    long nodes = 0, childRefs = 0;
    while (depth > 0) {
        if (remaining[depth - 1] == 0) {
            --depth;
            continue;
        }
        --remaining[depth - 1];
        if (end - p < 4) {
            fail(error, errorSize, "script %d: node stream ends inside a node", record);
            return false;
        }
        const uint32_t type = readU32(p);
        p += 4;
        ++nodes;
        if (type == 0 || type == 1 || type == 10) {
            if (end - p < 8) {
                fail(error, errorSize, "script %d: node stream ends inside a step", record);
                return false;
            }
            if (type == 1) {
                // With the index checked here, String() cannot return null for a clip's name,
                // which the strcmp in EvaluateNode depends on.
                const int name = readI16(p);
                if (name < 0 || name >= strings) {
                    fail(error, errorSize, "script %d: clip name %d outside the string table",
                         record, name);
                    return false;
                }
            }
            p += 8;
        } else if (branchKindOf(type) >= 0) {
            if (end - p < 4) {
                fail(error, errorSize, "script %d: node stream ends inside a branch", record);
                return false;
            }
            const int count = readI16(p + 2);
            p += 4;
            if (count < 0) {
                fail(error, errorSize, "script %d: branch with %d children", record, count);
                return false;
            }
            // Evaluation shuffles the children in a local array of kScriptMaxShuffle entries, so a
            // larger count would write past it.
            if (branchKindOf(type) == 1 && count > kScriptMaxShuffle) {
                fail(error, errorSize, "script %d: shuffle of %d children (28 at most)", record,
                     count);
                return false;
            }
            childRefs += count;
            if (count > 0) {
                if (depth == kScriptMaxDepth) {
                    fail(error, errorSize, "script %d: branches nested deeper than %d", record,
                         kScriptMaxDepth);
                    return false;
                }
                remaining[depth++] = count;
            }
        } else {
            fail(error, errorSize, "script %d: unknown node type %d", record,
                 static_cast<int>(type));
            return false;
        }
        // Each node is a root or a child, so a whole tree costs 152 bytes plus 36 a node: 1275
        // nodes fit in 46080 bytes, below the 1435 of kScriptMaxNodes. The same bound keeps
        // roots_, childRefs_ and scratch_ inside their arrays.
        const long bytes = kScriptDescriptorBytes + kScriptBytesPerRoot * long{roots} +
                           kScriptBytesPerNode * nodes + kScriptBytesPerChild * childRefs;
        if (bytes > kScriptBufferBytes || nodes > kScriptMaxNodes) {
            fail(error, errorSize, "script %d: too large to unpack (over %d bytes)", record,
                 kScriptBufferBytes);
            return false;
        }
    }
    if (p != end) {
        fail(error, errorSize, "script %d: %d bytes after the last node", record,
             static_cast<int>(end - p));
        return false;
    }
    return true;
}

} // namespace script_library_detail

using script_library_detail::readI16;
using script_library_detail::readU32;

int SCRIPT_word(const uint8_t* payload, int index) {
    return payload ? readI16(payload + 2 * index) : 0;
}

ScriptStepType SCRIPT_stepType(const ScriptNode* node) {
    if (node->clip) return SCRIPT_STEP_CLIP;
    if (node->transition) return SCRIPT_STEP_TRANSITION;
    return SCRIPT_STEP_EVENT;
}

// The value sits at a different word for each node type. Since an event yields 0, a weighted
// branch never chooses an event that is its direct child.
int SCRIPT_nodeValue(const ScriptNode* node) {
    if (node->clip) return SCRIPT_word(node->clip, 3);
    if (node->transition) return SCRIPT_word(node->transition, 2);
    if (node->branch) return SCRIPT_word(node->branch, 0);
    return 0;
}

int SCRIPT_signatureOf(int playerId) {
    static const int kTable[][2] = {
        {27, 11},    {51, 47},    {195, 16},   {240, 43},   {241, 18},   {246, 46},   {250, 6},
        {330, 40},   {388, 8},    {870, 13},   {1030, 5},   {1040, 9},   {1075, 12},  {1198, 22},
        {1238, 48},  {1397, 55},  {1419, 54},  {1605, 35},  {1625, 20},  {1803, 45},  {1845, 32},
        {2231, 21},  {2346, 27},  {2904, 23},  {3957, 19},  {4205, 31},  {4231, 39},  {4609, 30},
        {5419, 34},  {5589, 15},  {5673, 28},  {5680, 25},  {5681, 33},  {5720, 7},   {5736, 10},
        {5809, 4},   {6312, 44},  {6537, 37},  {7518, 53},  {7521, 3},   {7743, 26},  {10264, 52},
        {10959, 1},  {11141, 24}, {12445, 38}, {13743, 17}, {19765, 50}, {25249, 14}, {28130, 41},
        {37576, 42}, {41233, 2},  {45574, 51}, {45661, 36}, {46821, 49}, {112934, 29}};
    for (const auto& row : kTable)
        if (row[0] == playerId) return row[1];
    return 0;
}

ScriptLibrary::ScriptLibrary() {
    std::memset(entries_, 0, sizeof entries_);
    std::memset(&descriptor_, 0, sizeof descriptor_);
}

bool ScriptLibrary::Build(const void* imageIn, size_t size, char* error, size_t errorSize) {
    using script_library_detail::fail;
    // The counts are cleared first and set only after the last check, so a refused image may leave
    // entries_ and strings_ partly written, but Entry, String and Expand cannot reach them.
    image_ = nullptr;
    bytesUsed_ = 0;
    scriptCount_ = 0;
    stringCount_ = 0;
    expanded_ = nullptr;
    built_ = true;
    if (error && errorSize) error[0] = '\0';
    if (!imageIn) return true;
    const uint8_t* image = static_cast<const uint8_t*>(imageIn);
    if (size < 8) {
        fail(error, errorSize, "header cut short (%d bytes)", static_cast<int>(size));
        return false;
    }
    const int n = readI16(image + 2);
    const int s = readI16(image + 4);
    if (n < 0 || n > kScriptMaxScripts || s < 0) {
        fail(error, errorSize, "%d scripts and %d strings (256 scripts at most)", n, s);
        return false;
    }
    size_t at = 8;
    for (int i = 0; i < n; ++i) {
        if (size - at < 12) {
            fail(error, errorSize, "script %d: record header past the end of the file", i);
            return false;
        }
        const uint8_t* r = image + at;
        const int length = readI16(r + 10);
        // At least 12 bytes are known to remain here, so the unsigned subtraction cannot wrap.
        if (length < 0 || static_cast<size_t>(length) > size - at - 12) {
            fail(error, errorSize, "script %d: node stream of %d bytes past the end of the file", i,
                 length);
            return false;
        }
        ScriptEntry& e = entries_[i];
        e.record = r;
        e.identifier = readI16(r);
        e.kind = readI16(r + 4);
        e.subKind = readI16(r + 6);
        e.rootCount = readI16(r + 8);
        e.recordSize = length + 12;
        e.useCount = 0;
        if (e.rootCount < 0) {
            fail(error, errorSize, "script %d: %d root nodes", i, e.rootCount);
            return false;
        }
        at += static_cast<size_t>(e.recordSize);
    }
    for (int i = 0; i < s; ++i) {
        const void* nul = std::memchr(image + at, 0, size - at);
        if (!nul) {
            fail(error, errorSize, "string %d of %d not terminated inside the file", i, s);
            return false;
        }
        strings_[i] = reinterpret_cast<const char*>(image + at);
        at = static_cast<size_t>(static_cast<const uint8_t*>(nul) - image) + 1;
    }
    for (int i = 0; i < n; ++i) {
        const ScriptEntry& e = entries_[i];
        if (!script_library_detail::checkStream(e.record + 12, e.record + e.recordSize, e.rootCount,
                                                s, i, error, errorSize))
            return false;
    }
    // The strings end the file: bytes after them (a zeroed or overwritten file reads as a short
    // library followed by them) are damage.
    if (at != size) {
        fail(error, errorSize, "%d bytes after the last string", static_cast<int>(size - at));
        return false;
    }
    image_ = image;
    scriptCount_ = n;
    stringCount_ = s;
    bytesUsed_ = at;
    return true;
}

int ScriptLibrary::Count() const {
    const SettingsDatabase& db = SettingsDatabase::Instance();
    if (db.Exists("DISABLE_NIS") && db.GetInt("DISABLE_NIS") == 1) return 0;
    return scriptCount_;
}

// The bound comes from Count, so this gives null while scripts are disabled; Expand tests
// scriptCount_ instead and still accepts an entry obtained earlier.
ScriptEntry* ScriptLibrary::Entry(int index) {
    return (index >= 0 && index < Count()) ? &entries_[index] : nullptr;
}

const char* ScriptLibrary::String(int index) const {
    return (index >= 0 && index < stringCount_) ? strings_[index] : nullptr;
}

// Consumes one node and, for a branch, its whole subtree, leaving the cursor on the next sibling.
// Clip numbers follow this depth-first order.
ScriptNode* ScriptLibrary::ReadNode(const uint8_t*& cursor, int* clipCounter) {
    // The stream was checked when the library was built: every node is whole, nesting is bounded
    // and the nodes fit the tables.
    const uint32_t type = readU32(cursor);
    cursor += 4;
    ScriptNode* node = &nodes_[nodeCount_++];
    std::memset(node, 0, sizeof *node);
    if (type == 0) {
        node->transition = cursor;
        cursor += 8;
    } else if (type == 1) {
        node->clip = cursor;
        node->clipNumber = (*clipCounter)++;
        cursor += 8;
    } else if (type == 10) {
        node->event = cursor;
        cursor += 8;
    } else {
        node->branchKind = script_library_detail::branchKindOf(type);
        node->branch = cursor;
        node->childCount = readI16(cursor + 2);
        cursor += 4;
        // The run of child slots is reserved before the recursion, so the descendants' runs land
        // after it and each children array stays contiguous.
        node->children = &childRefs_[childRefCount_];
        childRefCount_ += node->childCount;
        for (int i = 0; i < node->childCount; ++i)
            node->children[i] = ReadNode(cursor, clipCounter);
    }
    return node;
}

// There is one descriptor and one node table, so expanding another entry overwrites the nodes an
// earlier step list points to. The same entry again keeps its nodes, and a new Evaluate may still
// choose differently.
ScriptDescriptor* ScriptLibrary::Expand(ScriptEntry* entry) {
    if (!entry || entry < entries_ || entry >= entries_ + scriptCount_) return nullptr;
    if (entry == expanded_) return &descriptor_;
    expanded_ = entry;
    ScriptDescriptor& d = descriptor_;
    std::memset(&d, 0, sizeof d);
    d.kind = entry->kind;
    d.subKind = entry->subKind;
    d.word2 = readI16(entry->record + 2);
    d.rootCount = entry->rootCount;
    d.roots = roots_;
    nodeCount_ = 0;
    childRefCount_ = 0;
    int clipCounter = 0;
    const uint8_t* cursor = entry->record + 12;
    for (int i = 0; i < entry->rootCount; ++i)
        roots_[i] = ReadNode(cursor, &clipCounter);
    ++entry->useCount;
    return &d;
}

void ScriptLibrary::Append(ScriptDescriptor* d, const ScriptNode* node) {
    if (d->stepCount < kScriptMaxSteps)
        d->steps[d->stepCount++] = node;
    else
        ++d->droppedSteps;
}

// A single candidate still takes a random draw; an empty list takes none and adds no step.
void ScriptLibrary::PickUniform(ScriptDescriptor* d, const ScriptNode* const* candidates, int count,
                                const ScriptContext& c) {
    if (count <= 0) return;
    EvaluateNode(d, candidates[GAMERAND_next() % static_cast<uint32_t>(count)], c);
}

// Appends a leaf, or lets a branch choose among its children and recurses into them. Kinds 0 to 5
// and 14 evaluate children themselves and return; 6 to 13 gather candidates and break to the
// uniform pick at the end.
void ScriptLibrary::EvaluateNode(ScriptDescriptor* d, const ScriptNode* node,
                                 const ScriptContext& c) {
    if (!node->branch) {
        Append(d, node);
        return;
    }
    const int n = node->childCount;
    ScriptNode* const* kids = node->children;
    // Candidates go to a scratch area shared down the walk: the children of the branches on one
    // path are distinct nodes, so together they never outgrow it.
    const ScriptNode** pick = scratch_ + scratchTop_;
    int picked = 0;
    // Candidates for the uniform choices: value 0 when `zero`, non-zero otherwise.
    auto byZero = [&](bool zero) {
        for (int i = 0; i < n; ++i)
            if ((SCRIPT_nodeValue(kids[i]) == 0) == zero) pick[picked++] = kids[i];
    };
    switch (node->branchKind) {
    case 0:
        for (int i = 0; i < n; ++i)
            EvaluateNode(d, kids[i], c);
        return;
    case 1: {
        const ScriptNode* order[kScriptMaxShuffle];
        // Child k is inserted at a random place from 0 to k and the later ones move up. Children
        // A, B, C with places 0, 0, 1 give A, then B A, then B C A.
        for (int k = 0; k < n; ++k) {
            const int at = static_cast<int>(GAMERAND_next() % static_cast<uint32_t>(k + 1));
            for (int j = k; j > at; --j)
                order[j] = order[j - 1];
            order[at] = kids[k];
        }
        for (int k = 0; k < n; ++k)
            EvaluateNode(d, order[k], c);
        return;
    }
    case 2:
    case 3: {
        // Without repeats, a clip already in the list weighs nothing.
        auto weight = [&](const ScriptNode* kid) {
            const int w = SCRIPT_nodeValue(kid);
            if (node->branchKind != 3 || !kid->clip || w == 0) return w;
            const char* name = String(SCRIPT_word(kid->clip, 0));
            // The list spans the whole evaluation, so clips added by earlier roots count too.
            // Names are compared, so another node of the same clip with other frames is also a
            // repeat. A child that is a branch keeps its weight.
            for (int s = 0; s < d->stepCount; ++s)
                if (d->steps[s]->clip &&
                    std::strcmp(String(SCRIPT_word(d->steps[s]->clip, 0)), name) == 0)
                    return 0;
            return w;
        };
        int total = 0;
        for (int i = 0; i < n; ++i)
            total += weight(kids[i]);
        // Keeps the modulo from dividing by zero. When all weights are 0, r is 0, no child
        // satisfies r < w and no step is added.
        if (total < 1) total = 1;
        int r = static_cast<int>(GAMERAND_next() % static_cast<uint32_t>(total));
        for (int i = 0; i < n; ++i) {
            const int w = weight(kids[i]);
            // With weights 3 and 1 and r = 3, the first child fails 3 < 3, r drops to 0, and 0 < 1
            // takes the second.
            if (r < w) {
                EvaluateNode(d, kids[i], c);
                return;
            }
            r -= w;
        }
        return;
    }
    case 4: {
        const ScriptNode* fallback = nullptr;
        for (int i = 0; i < n; ++i) {
            const int v = SCRIPT_nodeValue(kids[i]);
            // The first child naming the stadium wins. Value 0 marks the fallback, the last such
            // child if there are several, and a stadium of 0 can only reach that.
            if (v != 0 && v == c.stadium) {
                EvaluateNode(d, kids[i], c);
                return;
            }
            if (v == 0) fallback = kids[i];
        }
        if (fallback) EvaluateNode(d, fallback, c);
        return;
    }
    case 5: {
        if (!c.hasSubject) return;
        // Only an exact match plays: a child of value 0 serves players outside the table, while a
        // listed player (id 27 has number 11) gets no step if no child carries his number.
        const int number = SCRIPT_signatureOf(c.subjectId);
        for (int i = 0; i < n; ++i)
            if (SCRIPT_nodeValue(kids[i]) == number) {
                EvaluateNode(d, kids[i], c);
                return;
            }
        return;
    }
    case 6:
        byZero(!c.night);
        break;
    case 7:
        byZero(c.hasSubject ? c.subjectTeam == 0 : c.goals[0] >= c.goals[1]);
        break;
    case 8:
        if (!c.hasStar) return;
        // Zero-valued children serve a level score as well as a star whose side is not leading.
        byZero(c.leadingTeam < 0 || c.leadingTeam != c.starTeam);
        break;
    case 9:
        if (!c.hasSubject) return;
        // Flag 1 picks the zero-valued children and flag 0 the others. Any other flag, such as the
        // default -1, leaves no candidate and so no step.
        if (c.subjectSlotFlag == 1)
            byZero(true);
        else if (c.subjectSlotFlag == 0)
            byZero(false);
        break;
    case 10:
    case 11:
    case 12: {
        const float level =
            node->branchKind == 12 ? c.averageIntensity : c.intensity[node->branchKind - 10];
        // Adding 0.5 before the truncation turns a level of 2.5 into 3 and 2.4 into 2. A child
        // must carry exactly that number to be a candidate.
        const int rounded = static_cast<int>(level + 0.5f);
        for (int i = 0; i < n; ++i)
            if (SCRIPT_nodeValue(kids[i]) == rounded) pick[picked++] = kids[i];
        break;
    }
    case 13: {
        if (!c.hasSubject) return;
        const bool low = c.subjectHeadY < 48.0f;
        for (int i = 0; i < n; ++i)
            if ((SCRIPT_nodeValue(kids[i]) > 0) == low) pick[picked++] = kids[i];
        break;
    }
    case 14:
        for (int i = 0; i < n; ++i) {
            const int v = SCRIPT_nodeValue(kids[i]);
            // Unlike in the uniform choices, every child whose value maps to the manager's outfit
            // is evaluated, in order and without a draw of its own.
            const int outfit = v == 1 ? 20 : v == 0 ? 21 : v == 2 ? 22 : -1;
            if (outfit == c.managerOutfit) EvaluateNode(d, kids[i], c);
        }
        return;
    default:
        return;
    }
    // Holds these candidates while the chosen child is evaluated, so that a nested branch writes
    // its own after them; the top is then put back.
    scratchTop_ += picked;
    PickUniform(d, pick, picked, c);
    scratchTop_ -= picked;
}

// Empties the list first, so one expansion can be evaluated repeatedly. Branches are still walked
// once the list is full, so their random draws are taken all the same.
int ScriptLibrary::Evaluate(ScriptDescriptor* d, const ScriptContext& context) {
    if (!d) return 0;
    d->stepCount = 0;
    d->droppedSteps = 0;
    scratchTop_ = 0;
    for (int i = 0; i < d->rootCount; ++i)
        EvaluateNode(d, d->roots[i], context);
    if (d->droppedSteps > 0)
        std::fprintf(stderr, "script kind %d/%d: %d steps beyond the %d a sequence holds dropped\n",
                     d->kind, d->subKind, d->droppedSteps, kScriptMaxSteps);
    return d->stepCount;
}

namespace script_library_detail {
const void* gSourceImage = nullptr;
size_t gSourceSize = 0;
std::unique_ptr<ScriptLibrary> gLibrary;
char gLastError[200] = "";
} // namespace script_library_detail

// Takes effect at the next build only: a library already built keeps pointing into the earlier
// image.
void SCRIPTLIB_setSource(const void* image, size_t size) {
    script_library_detail::gSourceImage = image;
    script_library_detail::gSourceSize = image ? size : 0;
}

bool SCRIPTLIB_makeReady() {
    using namespace script_library_detail;
    if (!gLibrary) gLibrary = std::make_unique<ScriptLibrary>();
    // A refused image also counts as built, so later calls return true with a library of no
    // scripts and the image is not tried again until SCRIPTLIB_destroy.
    if (gLibrary->Built()) return true;
    gLastError[0] = '\0';
    if (gLibrary->Build(gSourceImage, gSourceSize, gLastError, sizeof gLastError)) return true;
    std::fprintf(stderr, "scripted sequences: script.bin is damaged (%s): none are played\n",
                 gLastError);
    return false;
}

// Pointers from SCRIPTLIB_get, and the entries and descriptor reached through them, end here. The
// source and the last message stay, so SCRIPTLIB_makeReady can build afresh.
void SCRIPTLIB_destroy() {
    script_library_detail::gLibrary.reset();
}

ScriptLibrary* SCRIPTLIB_get() {
    return script_library_detail::gLibrary.get();
}

const char* SCRIPTLIB_lastError() {
    return script_library_detail::gLastError;
}

} // namespace PRES
