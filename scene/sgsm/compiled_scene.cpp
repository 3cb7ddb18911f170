/*
 * Turns a compiled scene image into an SGSMScene whose records carry addresses in place of names.
 * SGSM_loadScene copies the image into the scene and runs Reader over that copy; the result is a
 * complete scene, or null with the reason kept in gLastError. Reader::walk reads the header, then
 * the strings, because later records refer to them by index, then the nodes with their texture
 * sets and models, the bound records, the steps and the pass names. Texts in the records point
 * into the scene's own copy of the image, so that copy must not be resized or replaced while the
 * records are in use.
 */
#include "scene/sgsm/compiled_scene.h"

#include "scene/sgsm/scene_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using namespace SGSMFormat;

// Int and Float fields hold addresses, so the literal values 0 and -1 need storage to point at.
// These objects are shared by every scene, and SGSM_isConstant recognises them by address, so a
// second copy of them elsewhere would not be recognised.
const int32_t kIntMinus1 = -1;
const int32_t kInt0 = 0;
const float kFloatMinus1 = -1.0f;
const float kFloat0 = 0.0f;

// Outlives the Reader and the refused scene, so the reason can still be read after SGSM_loadScene
// has returned null.
std::string gLastError;

// Decides which resolver looks a name up and what a missing name becomes: null for Pointer,
// Function and Callback, the address of a constant -1 for Int and Float.
enum class Rule { Pointer, Function, Callback, Int, Float };

// Walks the image twice: first only checking it (nothing is resolved, so a damaged file binds
// nothing and reports no names), then building the records and binding.
class Reader {
  public:
    // The resolver for functions and the one for callbacks each fall back to the general resolver
    // when null. The general one may be null too; bind tests for that before calling.
    Reader(SGSMScene& scene, SGSMResolver resolver, SGSMResolver functions, SGSMResolver callbacks)
        : s_(scene), resolver_(resolver), functions_(functions ? functions : resolver),
          callbacks_(callbacks ? callbacks : resolver) {}

    // Both passes make the same checks on the same bytes, and the second rebuilds the lists the
    // first one filled. The checking pass must come first: a bad offset in the last record then
    // stops the load before a resolver has been called.
    bool run() {
        for (int pass = 0; pass < 2; ++pass) {
            binding_ = pass == 1;
            if (!walk()) return false;
        }
        return true;
    }
    const std::string& error() const { return error_; }

  private:
    // Returns false so that a check can end with "return fail(...)". The message is cut at 255
    // characters.
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        error_ = text;
        return false;
    }
    size_t size() const { return s_.image.size(); }
    // Copies the bytes because offsets in the image need not be aligned for a 32-bit read. There
    // is no range check here: the caller must already have passed the record through table(), or
    // the header through the size test.
    uint32_t word(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, s_.image.data() + at, 4);
        return v;
    }
    float real(uint32_t at) const {
        float v;
        std::memcpy(&v, s_.image.data() + at, 4);
        return v;
    }
    // A table of count records of `stride` bytes at an offset; 0 offset only with no records.
    bool table(uint32_t offset, uint32_t count, uint32_t stride, const char* what) {
        if (count == 0) return true;
        if (offset == 0) return fail("%s: %u records with no table", what, count);
        // The product is taken in 64 bits so a huge count cannot wrap, and it is compared with the
        // size first so the subtraction cannot go below zero. With a 200-byte image, 3 records of
        // 40 bytes take 120, so offset 80 passes and 81 fails.
        if (uint64_t(count) * stride > size() || offset > size() - uint64_t(count) * stride)
            return fail("%s: %u records at offset %u run past the end (%zu bytes)", what, count,
                        offset, size());
        return true;
    }
    // A NUL-terminated text at an offset (0 = none).
    bool text(uint32_t offset, const char** out, const char* what) {
        *out = nullptr;
        if (offset == 0) return true;
        if (offset >= size()) return fail("%s: text offset %u outside the file", what, offset);
        // Finding the NUL inside the image here is what lets later code use strlen and strcmp on
        // the text without a length.
        const void* end = std::memchr(s_.image.data() + offset, 0, size() - offset);
        if (!end) return fail("%s: text at offset %u has no end", what, offset);
        *out = reinterpret_cast<const char*>(s_.image.data() + offset);
        return true;
    }
    bool name(uint32_t index, const char** out, const char* what) {
        *out = nullptr;
        // Having no name is valid and leaves null, so this comes before the range test, which
        // would otherwise be applied to the marker value.
        if (index == kNoName) return true;
        if (index >= s_.strings.size())
            return fail("%s: string index %u beyond the %zu strings", what, index,
                        s_.strings.size());
        *out = s_.strings[index];
        return true;
    }
    bool bind(uint32_t index, Rule rule, const void** out, const char* what) {
        const char* n;
        if (!name(index, &n, what)) return false;
        *out = nullptr;
        // The checking pass stops here: the index has been verified, the output stays null and no
        // resolver is called.
        if (!binding_) return true;
        // No name and the text "-1" mean the same thing from here on.
        const bool none = !n || std::strcmp(n, "-1") == 0;
        const bool zero = n && std::strcmp(n, "0") == 0;
        if (rule == Rule::Pointer || rule == Rule::Function || rule == Rule::Callback) {
            SGSMResolver r = rule == Rule::Function   ? functions_
                             : rule == Rule::Callback ? callbacks_
                                                      : resolver_;
            // For addresses "0", "-1" and no name all give null without a lookup. A null from the
            // resolver is stored as it is and does not fail the load.
            if (!none && !zero && r) *out = r(n);
            return true;
        }
        // As an Int, "0" gives &kInt0, while "-1" or no name gives &kIntMinus1; other text goes to
        // the general resolver. In the binding pass the result is therefore never null, and
        // readers of such a field can dereference it.
        const void* minus1 = rule == Rule::Int ? static_cast<const void*>(&kIntMinus1)
                                               : static_cast<const void*>(&kFloatMinus1);
        const void* nought = rule == Rule::Int ? static_cast<const void*>(&kInt0)
                                               : static_cast<const void*>(&kFloat0);
        if (none)
            *out = minus1;
        else if (zero)
            *out = nought;
        else {
            *out = resolver_ ? resolver_(n) : nullptr;
            if (!*out) *out = minus1; // reported by the resolver; read as a missing name
        }
        return true;
    }
    // The cast drops const so one routine can fill every pointer type. The result may still be one
    // of the read-only constants, so test it with SGSM_isConstant before writing through it.
    template <class T> bool bindAs(uint32_t index, Rule rule, T** out, const char* what) {
        const void* p;
        if (!bind(index, rule, &p, what)) return false;
        *out = static_cast<T*>(const_cast<void*>(p));
        return true;
    }
    bool arguments(uint32_t count, uint32_t offset, std::vector<SGSMArgument>* out,
                   const char* what) {
        if (count > kMaxArguments) return fail("%s: %u arguments (at most 5)", what, count);
        if (!table(offset, count, kArgumentSize, what)) return false;
        // Sized only after the table check, so a false count is refused before memory is reserved
        // for it.
        out->assign(count, SGSMArgument{nullptr, 0});
        for (uint32_t i = 0; i < count; ++i)
            if (!bindAs(word(offset + i * kArgumentSize), Rule::Int, &(*out)[i].variable, what))
                return false;
        return true;
    }

    bool walk();
    bool node(uint32_t at, SGSMNode& n);
    bool textureSet(uint32_t at, SGSMTextureSet& set);
    bool model(uint32_t at, SGSMModel& m);

    SGSMScene& s_;
    SGSMResolver resolver_;
    SGSMResolver functions_;
    SGSMResolver callbacks_;
    bool binding_ = false;
    std::string error_;
};

bool Reader::walk() {
    // The fixed header offsets below are read without further checks. The last one is the word at
    // 0x68, so kHeaderSize has to be at least 0x6C.
    if (size() < kHeaderSize)
        return fail("%zu bytes, shorter than the %u-byte header", size(), kHeaderSize);
    s_.passMask = word(0x38);
    const uint32_t stringCount = word(0x40), strings = word(0x44);
    const uint32_t nodeCount = word(0x48), nodes = word(0x4C);
    s_.passCount = word(0x50);
    const uint32_t boundCount = word(0x54), bound = word(0x58);
    const uint32_t stepCount = word(0x5C), steps = word(0x60);
    const uint32_t passNameCount = word(0x64), passNames = word(0x68);

    // Strings: each starts at the first non-NUL byte after the one before.
    if (stringCount > kMaxStrings) return fail("%u strings (at most %u)", stringCount, kMaxStrings);
    if (stringCount && (strings == 0 || strings >= size()))
        return fail("string table offset %u outside the file", strings);
    // The second pass fills the list again; without this the strings would be there twice.
    s_.strings.clear();
    for (uint32_t i = 0, at = strings; i < stringCount; ++i) {
        // Skipping runs of NULs allows padding between strings, and means an empty string cannot
        // have an index of its own. For the bytes "ab", NUL, NUL, "cd", NUL, string 0 starts at
        // byte 0, the search resumes at 3 and string 1 starts at 4.
        while (at < size() && s_.image[at] == 0)
            ++at;
        const char* t;
        if (at >= size()) return fail("string %u lies past the end of the file", i);
        if (!text(at, &t, "string table")) return false;
        s_.strings.push_back(t);
        at += uint32_t(std::strlen(t)) + 1;
    }

    // All four tables are checked before any list is sized from its count, so the loops below can
    // read their records directly.
    if (!table(nodes, nodeCount, kNodeSize, "nodes") ||
        !table(bound, boundCount, kBoundSize, "bound records") ||
        !table(steps, stepCount, kStepSize, "steps") ||
        !table(passNames, passNameCount, 4, "pass names"))
        return false;
    s_.nodes.assign(nodeCount, SGSMNode{});
    for (uint32_t i = 0; i < nodeCount; ++i)
        if (!node(nodes + i * kNodeSize, s_.nodes[i])) return false;
    s_.bound.assign(boundCount, SGSMBound{});
    for (uint32_t i = 0; i < boundCount; ++i) {
        const uint32_t at = bound + i * kBoundSize;
        for (int k = 0; k < 3; ++k) {
            // Kept as offsets into the image, not turned into pointers.
            s_.bound[i].offsets[k] = word(at + 4 * uint32_t(k));
            if (s_.bound[i].offsets[k] >= size())
                return fail("bound record %u: offset outside the file", i);
        }
        if (!bindAs(word(at + 12), Rule::Int, &s_.bound[i].variable, "bound record")) return false;
    }
    s_.steps.assign(stepCount, SGSMStep{});
    for (uint32_t i = 0; i < stepCount; ++i) {
        SGSMStep& st = s_.steps[i];
        st.kind = int32_t(word(steps + i * kStepSize));
        const uint32_t value = word(steps + i * kStepSize + 4);
        // The kind decides what the second word means: for kind 0 it is a node index, for any
        // other kind it is the string index of a callback's name.
        if (st.kind == 0) {
            // Later users can index the node list with st.node unchecked, because an index equal
            // to or above the count is refused here.
            if (value >= nodeCount) return fail("step %u names node %u of %u", i, value, nodeCount);
            st.node = value;
        } else if (!bindAs(value, Rule::Callback, &st.callback, "load callback")) {
            return false;
        }
    }
    // An entry without a name stays null, so pass names must be tested before use.
    s_.passNames.assign(passNameCount, nullptr);
    for (uint32_t i = 0; i < passNameCount; ++i)
        if (!name(word(passNames + 4 * i), &s_.passNames[i], "pass names")) return false;
    return true;
}

// Fills one node from its record at a checked offset. Words up to 0x64 are read, so kNodeSize must
// cover at least 0x68 bytes. Conditions, pose and transform are null when unnamed, whereas the
// node variable then points at -1.
bool Reader::node(uint32_t at, SGSMNode& n) {
    n.object = nullptr;
    n.active = 0;
    if (!bindAs(word(at + 0x00), Rule::Pointer, &n.loadIf, "node load condition")) return false;
    n.loadIfValue = int32_t(word(at + 0x04));
    if (!bindAs(word(at + 0x0C), Rule::Pointer, &n.visibleIf, "node visibility") ||
        !bindAs(word(at + 0x14), Rule::Pointer, &n.pose, "node pose") ||
        !bindAs(word(at + 0x18), Rule::Pointer, &n.transform, "node transform") ||
        !bindAs(word(at + 0x30), Rule::Int, &n.variable, "node variable"))
        return false;
    n.visibleLast = 0;
    n.hasBounds = int32_t(word(at + 0x1C));
    for (int k = 0; k < 3; ++k)
        n.boundsCentre[k] = real(at + 0x20 + 4 * uint32_t(k));
    n.boundsRadius = real(at + 0x2C);
    // Group and tag are direct text offsets, where 0 means none, unlike the bound fields, which
    // hold indices into the string table.
    if (!text(word(at + 0x60), &n.group, "node group") ||
        !text(word(at + 0x64), &n.tag, "node tag"))
        return false;
    const uint32_t setCount = word(at + 0x38), sets = word(at + 0x3C);
    const uint32_t modelCount = word(at + 0x40), models = word(at + 0x44);
    if (!table(sets, setCount, kTextureSetSize, "texture sets") ||
        !table(models, modelCount, kModelSize, "model records"))
        return false;
    if (!bindAs(word(at + 0x48), Rule::Function, &n.init, "node init") ||
        !bindAs(word(at + 0x4C), Rule::Function, &n.passFunction, "node pass function") ||
        !bindAs(word(at + 0x54), Rule::Function, &n.purge, "node purge") ||
        !bindAs(word(at + 0x58), Rule::Pointer, &n.user, "node user"))
        return false;
    n.passFunctionPass = int32_t(word(at + 0x50));
    n.textureSets.assign(setCount, SGSMTextureSet{});
    for (uint32_t i = 0; i < setCount; ++i)
        if (!textureSet(sets + i * kTextureSetSize, n.textureSets[i])) return false;
    n.models.assign(modelCount, SGSMModel{});
    for (uint32_t i = 0; i < modelCount; ++i)
        if (!model(models + i * kModelSize, n.models[i])) return false;
    return true;
}

// Reads one texture set: its textures with their arguments, then its swaps. Nothing is built here,
// so built starts out null.
bool Reader::textureSet(uint32_t at, SGSMTextureSet& set) {
    set.built = nullptr;
    const uint32_t count = word(at), entries = word(at + 4);
    const uint32_t swapCount = word(at + 8), swaps = word(at + 12);
    if (count > kMaxTextures) return fail("texture set of %u textures (at most 256)", count);
    if (!text(word(at + 16), &set.name, "texture set name") ||
        !table(entries, count, kTextureEntrySize, "texture entries") ||
        !table(swaps, swapCount, kSwapSize, "texture swaps"))
        return false;
    set.textures.assign(count, SGSMTextureEntry{});
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = entries + i * kTextureEntrySize;
        if (!text(word(e), &set.textures[i].name, "texture name") ||
            !arguments(word(e + 4), word(e + 8), &set.textures[i].arguments, "texture arguments"))
            return false;
    }
    set.swaps.assign(swapCount, SGSMSwap{});
    for (uint32_t i = 0; i < swapCount; ++i) {
        SGSMSwap& sw = set.swaps[i];
        sw.target = int32_t(word(swaps + i * kSwapSize));
        // The running state of a swap starts at -1 with no changes counted; it does not come from
        // the image.
        sw.last = -1;
        sw.cache = -1;
        sw.changes = 0;
        if (!bindAs(word(swaps + i * kSwapSize + 4), Rule::Int, &sw.selector, "swap selector"))
            return false;
    }
    return true;
}

// Fills one model record. Words up to 0x4C are read, so kModelSize must cover at least 0x50 bytes.
// The ranges and morph weights are addresses of floats, so an unnamed range reads as -1.0 through
// the shared constant.
bool Reader::model(uint32_t at, SGSMModel& m) {
    m = SGSMModel{};
    m.pass = int32_t(word(at + 0x00));
    m.lodGroup = int32_t(word(at + 0x18));
    // The group is read as signed, so a word such as 0xFFFFFFFF arrives as -1 and is refused by
    // the lower bound.
    if (m.lodGroup < 0 || m.lodGroup > 9)
        return fail("model record: level-of-detail group %d (0 to 9)", m.lodGroup);
    if (!text(word(at + 0x04), &m.name, "model name") ||
        !bindAs(word(at + 0x08), Rule::Float, &m.rangeNear, "model range") ||
        !bindAs(word(at + 0x10), Rule::Float, &m.rangeFar, "model range") ||
        !bindAs(word(at + 0x20), Rule::Float, &m.morphWeights, "morph weights") ||
        !bindAs(word(at + 0x24), Rule::Pointer, &m.morphCount, "morph count") ||
        !arguments(word(at + 0x28), word(at + 0x2C), &m.arguments, "model arguments"))
        return false;
    const uint32_t switchCount = word(at + 0x30), switches = word(at + 0x34);
    const uint32_t exportCount = word(at + 0x38), exports = word(at + 0x3C);
    if (!table(switches, switchCount, kPartSwitchSize, "part switches") ||
        !table(exports, exportCount, kExportSize, "exports"))
        return false;
    // Each part switch pairs a part's text with an Int variable; a switch without a named variable
    // reads -1.
    m.partSwitches.assign(switchCount, SGSMPartSwitch{});
    for (uint32_t i = 0; i < switchCount; ++i) {
        const uint32_t p = switches + i * kPartSwitchSize;
        if (!text(word(p), &m.partSwitches[i].part, "part switch") ||
            !bindAs(word(p + 4), Rule::Int, &m.partSwitches[i].variable, "part switch"))
            return false;
    }
    m.exports.assign(exportCount, SGSMExport{});
    for (uint32_t i = 0; i < exportCount; ++i) {
        const uint32_t p = exports + i * kExportSize;
        if (!text(word(p), &m.exports[i].element, "export") ||
            !bindAs(word(p + 4), Rule::Int, &m.exports[i].target, "export target"))
            return false;
        // A constant is read-only: the handle has nowhere to go.
        if (SGSM_isConstant(m.exports[i].target)) m.exports[i].target = nullptr;
    }
    // The remembered values start at zero and do not come from the image.
    m.rangeNearLast = m.rangeFarLast = 0.0f;
    m.visibleLast = 0;
    // These use the Pointer rule, so an unnamed matrix, visibility or state is null and must be
    // tested, unlike the ranges above.
    return bindAs(word(at + 0x40), Rule::Pointer, &m.matrix, "model matrix") &&
           bindAs(word(at + 0x44), Rule::Pointer, &m.visibleIf, "model visibility") &&
           bindAs(word(at + 0x4C), Rule::Pointer, &m.stateOverride, "model state");
}

} // namespace

// The image is copied, so the caller may release its buffer after the call. On success the caller
// receives a scene allocated with new; on failure nothing is left allocated and null is returned.
SGSMScene* SGSM_loadScene(const void* image, size_t size, SGSMResolver resolver,
                          SGSMResolver functions, SGSMResolver callbacks) {
    auto* scene = new SGSMScene{};
    // A null or empty image leaves the copy empty, and the header check then refuses it with a
    // message like any other short file.
    if (image && size) {
        const auto* bytes = static_cast<const uint8_t*>(image);
        scene->image.assign(bytes, bytes + size);
    }
    Reader reader(*scene, resolver, functions, callbacks);
    if (!reader.run()) {
        // Copied out before the scene is deleted and the reader goes out of scope, since the
        // message belongs to the reader.
        gLastError = reader.error();
        SGSM_trace("SGSM: scene refused: %s\n", gLastError.c_str());
        delete scene;
        return nullptr;
    }
    gLastError.clear();
    scene->relocated = 1;
    return scene;
}

// Empty after a successful load. The pointer refers to the shared string, so copy the text if it
// is needed beyond the next load.
const char* SGSM_lastSceneError() {
    return gLastError.c_str();
}

// Only two values exist: 0 gives the zero, and anything else, 5 as well as -1, gives the address
// of -1.
const int32_t* SGSM_constantInt(int32_t value) {
    return value == 0 ? &kInt0 : &kIntMinus1;
}

// Takes an integer like its counterpart, and chooses between 0.0 and -1.0 in the same way.
const float* SGSM_constantFloat(int32_t value) {
    return value == 0 ? &kFloat0 : &kFloatMinus1;
}

// Compares addresses, not values: a variable that happens to hold -1 is not a constant, and null
// is not one either.
bool SGSM_isConstant(const void* address) {
    return address == &kInt0 || address == &kIntMinus1 || address == &kFloat0 ||
           address == &kFloatMinus1;
}
