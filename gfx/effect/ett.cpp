#include "gfx/effect/ett.h"

#include "gfx/device/device_caps.h"
#include "gfx/device/device_layer.h"
#include "gfx/device/display.h"
#include "gfx/device/geo_prim_state.h"
#include "gfx/device/stage_textures.h"
#include "gfx/device/texture_stage_block.h"
#include "gfx/effect/shader_records.h"
#include "gfx/texture/tar.h"
#include "port/gpu/gpu_device.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace ett_detail {

using namespace QVGL;
using namespace port::gpu;
using QVGL::IndexBuffer;
using QVGL::VertexBuffer;

// The first word of an assignment in a description. It decides how many words follow, what
// ETTAssignment's first, second and object hold, and whether object is owned.
enum Kind : uint32_t {
    KIND_STAGE_TEXTURE = 3,
    KIND_STAGE_BLOCK = 4,
    KIND_RENDER_STATE = 5,
    KIND_VERTEX_SHADER = 6,
    KIND_PIXEL_SHADER = 7,
    KIND_FIXED_SHADER = 8,
};
// 548 / 4 = 137 words, so a stage block assignment takes 138 with its kind word. A change to the
// struct's size would change the description format, hence the assertion below.
constexpr uint32_t kBlockWords = sizeof(TextureStageStateBlock) / 4;
static_assert(sizeof(TextureStageStateBlock) == 548, "the block is 548 bytes in a description");

// Set once caps have been copied into gCaps. It stays false while the device layer has none to
// give, so the next effect made asks again.
bool gHaveCaps = false;
Caps gCaps{};
// Made by the first pass check that needs it and dropped at the end of a successful parse or by
// ETT_ForgetCaps.
TAR* gCheckTexture = nullptr;

constexpr uint32_t kUnusable = 1; // second operand of an unusable pixel-shader assignment

// Gives 0 when there are no caps, a value that matches none of the chip tests in this code.
uint32_t chipKey() {
    const PCCaps* caps = PC::GetCurrentCaps();
    return caps ? caps->chipKey : 0;
}

// Reads one assignment at p; returns the words it used (0 when it runs past the end).
uint32_t parseAssignment(const uint32_t* p, const uint32_t* declaration, ETTAssignment* out) {
    *out = ETTAssignment{0, 0, p[0], nullptr};
    // Each case must return exactly the length that assignmentWords computes for the same kind,
    // since the next assignment is read from there.
    switch (p[0]) {
    case KIND_STAGE_TEXTURE:
    case KIND_RENDER_STATE:
        out->first = p[1];
        out->second = p[2];
        return 3;
    case KIND_STAGE_BLOCK:
        // Not a copy: the assignment points into the description itself. The description must
        // therefore stay in memory, unchanged, for as long as the effect is used.
        out->object = const_cast<uint32_t*>(p + 1);
        return 1 + kBlockWords;
    case KIND_VERTEX_SHADER: {
        const uint32_t n = p[1];
        // A shader program on a device that runs none cannot be made: its technique is left
        // without the shader (and so invalid) instead of failing the creation every start.
        if (n && !PC::UsesVertexShaders()) {
            out->object = nullptr;
            return 2 + n;
        }
        // With n of 0 the record is built from the declaration alone, without a program. A failed
        // Init leaves object null, which checkAssignment later reads as an invalid technique.
        auto* record = static_cast<VertexShaderRecord*>(Alloc(sizeof(VertexShaderRecord), nullptr));
        if (record && !record->Init(declaration, n ? p + 2 : nullptr, n)) {
            record->Release();
            QVGL::Free(record, sizeof(VertexShaderRecord));
            record = nullptr;
        }
        out->object = record;
        return 2 + n;
    }
    case KIND_PIXEL_SHADER: {
        // The count is signed: zero or a negative number means that no code follows, and the
        // assignment is then just its three header words.
        const int32_t n = int32_t(p[1]);
        const uint32_t version = p[2];
        const uint32_t used = 3 + (n > 0 ? uint32_t(n) : 0);
        out->first = version;
        // An unsupported version is not a parse error. The assignment is marked, its words are
        // still stepped over, and only the technique that holds it becomes invalid, so another
        // technique can serve the slot.
        if (gCaps.PixelShaderVersion < version || chipKey() == 0x10390330u) {
            out->second = kUnusable;
            return used;
        }
        auto* record = static_cast<PixelShaderRecord*>(Alloc(sizeof(PixelShaderRecord), nullptr));
        if (record && !record->Init(n > 0 ? p + 3 : nullptr)) {
            record->Release();
            QVGL::Free(record, sizeof(PixelShaderRecord));
            record = nullptr;
            out->second = kUnusable;
        }
        out->object = record;
        return used;
    }
    case KIND_FIXED_SHADER: {
        const uint32_t n = p[1];
        auto* record = static_cast<VertexShaderRecord*>(Alloc(sizeof(VertexShaderRecord), nullptr));
        // The record wraps a handle taken straight from the description, here p[2], instead of
        // creating a shader. The n words after it are skipped unread.
        if (record) record->InitExternal(p[2]);
        out->first = p[2];
        out->object = record;
        return 3 + n;
    }
    default:
        return 1;
    }
}

// Frees the shader records, which the assignment owns. A stage block's object is only forgotten,
// because it points into the description.
void releaseAssignment(ETTAssignment& a) {
    if (!a.object) return;
    if (a.kind == KIND_VERTEX_SHADER || a.kind == KIND_FIXED_SHADER) {
        auto* record = static_cast<VertexShaderRecord*>(a.object);
        record->Release();
        QVGL::Free(record, sizeof(VertexShaderRecord));
    } else if (a.kind == KIND_PIXEL_SHADER && a.second != kUnusable) {
        auto* record = static_cast<PixelShaderRecord*>(a.object);
        record->Release();
        QVGL::Free(record, sizeof(PixelShaderRecord));
    }
    a.object = nullptr;
}

// Returns the position after the list. Assignments vary in length, so each one has to be parsed to
// find the next; a list cannot be skipped by its count alone.
const uint32_t* parseList(const uint32_t* p, uint32_t count, const uint32_t* declaration,
                          ETTAssignment** out, const char* tag) {
    *out = count ? static_cast<ETTAssignment*>(Alloc(count * uint32_t(sizeof(ETTAssignment)), tag))
                 : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        ETTAssignment a;
        p += parseAssignment(p, declaration, &a);
        if (*out) (*out)[i] = a;
    }
    return p;
}

// Bit value - 1 of the caps word stands for the value: 5 tests 0x10. The range test comes first
// because a value of 0 would make the shift count wrap around.
bool blendAllowed(uint32_t caps, uint32_t value, uint32_t highest) {
    return value >= 1 && value <= highest && (caps & (1u << (value - 1)));
}

bool checkArgument(uint32_t arg, bool temp) {
    return (arg & TA_SELECTMASK) != TA_TEMP || temp;
}

// Tests each stage up to lastStage against the caps. Rows 0 and 4 of values hold the operations, 1
// and 5 the third arguments, 2, 3, 6 and 7 the ordinary arguments, and 8 the result register.
bool checkBlock(const TextureStageStateBlock& b) {
    if (b.lastStage >= gCaps.MaxTextureBlendStages || b.lastStage >= 8) return false;
    const bool temp = (gCaps.PrimitiveMiscCaps & PMISCCAPS_TSSARGTEMP) != 0;
    // These are the bits of operations 25 and 26, the two that take three arguments. A device with
    // neither accepts only TA_CURRENT in rows 1 and 5.
    const bool arg0 = (gCaps.TextureOpCaps & (0x01000000u | 0x02000000u)) != 0;
    const uint32_t key = chipKey();
    // Chips in this key range refuse any block that reads the texture factor, whatever their caps
    // report.
    const bool noFactor = key >= 0x10025041u && key <= 0x100250FEu;
    for (uint32_t s = 0; s <= b.lastStage; ++s) {
        for (uint32_t op : {b.values[0][s], b.values[4][s]})
            if (op < 1 || op > 26 || !(gCaps.TextureOpCaps & (1u << (op - 1)))) return false;
        for (uint32_t a0 : {b.values[1][s], b.values[5][s]}) {
            if (!arg0 && a0 != TA_CURRENT) return false;
            if (!checkArgument(a0, temp)) return false;
        }
        for (uint32_t a : {b.values[2][s], b.values[3][s], b.values[6][s], b.values[7][s]}) {
            if (!checkArgument(a, temp)) return false;
            if (noFactor && (a & TA_SELECTMASK) == TA_TFACTOR) return false;
        }
        // Without a temporary register the result can go only to the current one.
        if (!temp && b.values[8][s] != TA_CURRENT) return false;
    }
    return true;
}

// Judges one assignment from the caps alone, without touching the device. Kinds and render states
// that have no rule here pass.
bool checkAssignment(const ETTAssignment& a) {
    switch (a.kind) {
    case KIND_STAGE_TEXTURE:
        return a.first < gCaps.MaxTextureBlendStages;
    case KIND_STAGE_BLOCK:
        return checkBlock(*static_cast<const TextureStageStateBlock*>(a.object));
    case KIND_RENDER_STATE:
        // For a render state, first is a byte offset into GeoPrimState, the same one apply writes
        // to. The cases are thus field positions and must follow any change to that struct's
        // layout.
        switch (a.first) {
        case 16:
            return blendAllowed(gCaps.ZCmpCaps, a.second, 8);
        case 32:
            return blendAllowed(gCaps.AlphaCmpCaps, a.second, 8);
        case 48:
            return (gCaps.PrimitiveMiscCaps & PMISCCAPS_BLENDOP) != 0;
        case 52:
            return blendAllowed(gCaps.SrcBlendCaps, a.second, 13);
        case 56:
            return blendAllowed(gCaps.DestBlendCaps, a.second, 13);
        default:
            return true;
        }
    case KIND_VERTEX_SHADER:
    case KIND_FIXED_SHADER:
        return a.object != nullptr;
    case KIND_PIXEL_SHADER:
        return a.second != kUnusable;
    default:
        return true;
    }
}

// Textures, stage blocks and shaders go to the device at once. Render states are only written into
// the caller's state, and take effect when that state is applied.
void apply(const ETTAssignment& a, GeoPrimState* state, const void* const* stageTextures) {
    switch (a.kind) {
    case KIND_STAGE_TEXTURE:
        // second is an index into the caller's textures and first is the stage to bind to. The
        // array needs eight entries; a null array leaves the stages as they are.
        if (a.second < 8 && stageTextures) {
            if (auto* tar = static_cast<TAR*>(const_cast<void*>(stageTextures[a.second]))) {
                // The stage is stored in the texture object before Bind, so one texture can be
                // bound to several stages in turn, as checkPass does.
                tar->stage = a.first;
                tar->Bind();
            } else if (a.first < 8) {
                // A method drawn without a texture takes none: the stage must not keep the texture
                // the previous draw left there (a goal frame would wear the last kit drawn).
                StageTextures::Unbind(a.first);
            }
        }
        break;
    case KIND_STAGE_BLOCK:
        static_cast<const TextureStageStateBlock*>(a.object)->Apply();
        break;
    case KIND_RENDER_STATE:
        if (state && a.first + 4 <= sizeof(GeoPrimState))
            std::memcpy(reinterpret_cast<uint8_t*>(state) + a.first, &a.second, 4);
        break;
    case KIND_VERTEX_SHADER:
    case KIND_FIXED_SHADER:
        if (a.object)
            QVGL::Device::SetVertexShaderHandle(static_cast<VertexShaderRecord*>(a.object)->handle);
        break;
    case KIND_PIXEL_SHADER:
        if (a.object && a.second != kUnusable)
            QVGL::Device::SetPixelShader(&static_cast<PixelShaderRecord*>(a.object)->handle);
        break;
    default:
        break;
    }
}

void releaseCheckTexture() {
    if (!gCheckTexture) return;
    gCheckTexture->Release();
    QVGL::Free(gCheckTexture, sizeof(QVGL::TAR));
    gCheckTexture = nullptr;
}

// Checks the caps first, so that apply never sees an unusable assignment, then sets the pass up on
// the device as a draw would and asks the device to validate it. Without a device the caps alone
// decide.
bool checkPass(ETTPass& pass) {
    for (uint32_t i = 0; i < pass.count; ++i)
        if (!checkAssignment(pass.assignments[i])) return false;
    port::gpu::Device* device = QVGL::Device::Get();
    if (!device) return true;
    if (!gCheckTexture) {
        gCheckTexture = static_cast<TAR*>(Alloc(sizeof(TAR), nullptr));
        if (gCheckTexture) gCheckTexture->InitFromShape(TAR::CheckImage());
    }
    // Starting from defaults keeps the result from depending on whatever state the last draw used.
    GeoPrimState state;
    state.SetDefaults();
    const uint32_t stages = gCaps.MaxSimultaneousTextures < 8 ? gCaps.MaxSimultaneousTextures : 8;
    // All eight entries are filled because apply accepts any index below 8; those beyond the
    // device's simultaneous textures are null and unbind their stage.
    const void* textures[8];
    for (uint32_t s = 0; s < 8; ++s)
        textures[s] = s < stages ? gCheckTexture : nullptr;
    for (uint32_t s = 0; s < stages && gCheckTexture; ++s) {
        gCheckTexture->stage = s;
        gCheckTexture->Bind();
    }
    for (uint32_t i = 0; i < pass.count; ++i)
        apply(pass.assignments[i], &state, textures);
    // The render states collected by apply reach the device only here, so this has to come before
    // ValidateDevice.
    state.Apply();
    uint32_t passes = 0;
    const int32_t result = device->ValidateDevice(&passes);
    // A lost device cannot judge: the pass counts as valid until it is asked again.
    if (result == D3DERR_DEVICELOST) return true;
    // The device may accept a setup but need several passes for it. Since ApplyPass is meant to be
    // followed by one draw, only a count of 1 is accepted.
    return result == D3D_OK && passes == 1;
}

} // namespace ett_detail

// The next effect made reads the caps afresh and makes a new check texture. Effects that already
// exist keep the validity found when they were made.
void ETT_ForgetCaps() {
    using namespace ett_detail;
    gHaveCaps = false;
    releaseCheckTexture();
}

// Shader records are released before the array that points to them is freed. Count and pointer are
// cleared last, as both are needed for the loop and the size.
void ETTPass::Destroy() {
    using namespace ett_detail;
    for (uint32_t i = 0; i < count && assignments; ++i)
        releaseAssignment(assignments[i]);
    QVGL::Free(assignments, count * uint32_t(sizeof(ETTAssignment)));
    assignments = nullptr;
    count = 0;
}

// Frees the technique's own assignments, then each pass and finally the pass array. The guards on
// null arrays cover a technique whose allocation failed after its count was set.
void ETTTechnique::Destroy() {
    using namespace ett_detail;
    for (uint32_t i = 0; i < count && assignments; ++i)
        releaseAssignment(assignments[i]);
    QVGL::Free(assignments, count * uint32_t(sizeof(ETTAssignment)));
    for (uint32_t i = 0; i < passCount && passes; ++i)
        passes[i].Destroy();
    QVGL::Free(passes, passCount * uint32_t(sizeof(ETTPass)));
    assignments = nullptr;
    passes = nullptr;
    count = passCount = 0;
}

namespace ett_detail {
// The words one assignment uses, as parseAssignment steps over it (0 past `available`).
uint64_t assignmentWords(const uint32_t* p, uint64_t available) {
    if (available < 1) return 0;
    // 64-bit arithmetic keeps a huge count from wrapping: 2 + 0xFFFFFFFF would be 1 in 32 bits and
    // look as if it fitted.
    uint64_t used = 1;
    switch (p[0]) {
    case KIND_STAGE_TEXTURE:
    case KIND_RENDER_STATE:
        used = 3;
        break;
    case KIND_STAGE_BLOCK:
        used = 1 + kBlockWords;
        break;
    case KIND_VERTEX_SHADER:
        used = available < 2 ? 0 : 2 + uint64_t(p[1]);
        break;
    case KIND_PIXEL_SHADER:
        used = available < 3 ? 0 : 3 + uint64_t(int32_t(p[1]) > 0 ? p[1] : 0);
        break;
    case KIND_FIXED_SHADER:
        used = available < 3 ? 0 : 3 + uint64_t(p[1]);
        break;
    default:
        break;
    }
    return used <= available ? used : 0;
}

// Steps over `count` assignments from `at`; false when they run past `available`.
bool skipAssignments(const uint32_t* d, uint64_t available, uint64_t count, uint64_t* at) {
    // at never exceeds available, since each step is at most what is left; the subtraction
    // therefore cannot wrap. Each assignment takes at least one word, so a huge count soon runs
    // out.
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t used = assignmentWords(d + *at, available - *at);
        if (!used) return false;
        *at += used;
    }
    return true;
}
} // namespace ett_detail

// Walks a description as parse does, but within available words, and returns its length, or 0 when
// it is cut short or over a limit. One technique without assignments of its own and one pass of
// three render states measure 3 + 1 + 3 + 1 + 4 + 9 = 21 words, with no declaration.
uint32_t ETTObject::DescriptionWords(const uint32_t* d, uint32_t available) {
    using namespace ett_detail;
    if (!d || available < 3) return 0;
    const uint32_t slots = d[0], declaration = d[2];
    // The limits here and below are the ones parse applies; change them together.
    if (slots > 64 || declaration > 1024) return 0;
    uint64_t at = 3 + uint64_t(declaration);
    if (at + 1 > available) return 0;
    const uint32_t techniques = d[at++];
    if (techniques > 256) return 0;
    for (uint32_t t = 0; t < techniques; ++t) {
        if (at + 3 > available) return 0;
        const uint64_t count = uint64_t(d[at + 1]) + d[at + 2];
        at += 3;
        if (!skipAssignments(d, available, count, &at) || at + 1 > available) return 0;
        const uint32_t passes = d[at++];
        if (passes > 64) return 0;
        for (uint32_t i = 0; i < passes; ++i) {
            if (at + 4 > available) return 0;
            const uint64_t n = uint64_t(d[at + 1]) + d[at + 2] + 3;
            at += 4;
            if (!skipAssignments(d, available, n, &at)) return 0;
        }
    }
    return uint32_t(at);
}

// Returns null for a null description, a failed allocation or a failed parse. parse is given no
// length, so a description of uncertain size has to pass DescriptionWords first.
ETTObject* ETTObject::Construct(const uint32_t* description) {
    using namespace ett_detail;
    if (!description) return nullptr;
    void* block = QVGL::Alloc(sizeof(ETTObject), "ETTObject");
    if (!block) return nullptr;
    auto* effect = new (block) ETTObject();
    if (!effect->parse(description)) {
        Destroy(effect);
        return nullptr;
    }
    return effect;
}

// The counterpart of Construct: memory came from Alloc with placement new, so it goes back through
// Free with the same size, not through delete.
void ETTObject::Destroy(ETTObject* effect) {
    using namespace ett_detail;
    if (!effect) return;
    effect->release();
    QVGL::Free(effect, sizeof(ETTObject));
}

// Also cleans up after a parse that stopped early. The counts are reset only at the end because
// the loop and the sizes given to Free depend on them.
void ETTObject::release() {
    using namespace ett_detail;
    for (uint32_t i = 0; i < techniqueCount_ && techniques_; ++i)
        techniques_[i].Destroy();
    QVGL::Free(techniques_, techniqueCount_ * uint32_t(sizeof(ETTTechnique)));
    QVGL::Free(techniqueValid_, techniqueCount_);
    QVGL::Free(selected_, slotCount_ * uint32_t(sizeof(void*)));
    QVGL::Free(selectedIndex_, slotCount_ * 4);
    QVGL::Free(declaration_, declarationLength_ * 4);
    techniques_ = nullptr;
    techniqueValid_ = nullptr;
    selected_ = nullptr;
    selectedIndex_ = nullptr;
    declaration_ = nullptr;
    techniqueCount_ = slotCount_ = 0;
}

// Reads a header of three words (slot count, one unread word, declaration length), the
// declaration, the technique count and then the techniques in order.
bool ETTObject::parse(const uint32_t* p) {
    using namespace ett_detail;
    if (!gHaveCaps) {
        const PCCaps* caps = PC::GetCurrentCaps();
        if (caps) gCaps = caps->deviceCaps;
        gHaveCaps = caps != nullptr;
    }
    slotCount_ = p[0];
    declarationLength_ = p[2];
    p += 3;
    if (slotCount_ > 64 || declarationLength_ > 1024) return false;
    declaration_ = declarationLength_ ? static_cast<uint32_t*>(QVGL::Alloc(
                                            declarationLength_ * 4, "ETTObject::mVertexShaderDecl"))
                                      : nullptr;
    if (declaration_) std::memcpy(declaration_, p, declarationLength_ * 4);
    p += declarationLength_;
    techniqueCount_ = *p++;
    if (techniqueCount_ > 256) return false;
    techniqueValid_ = static_cast<uint8_t*>(
        QVGL::Alloc(techniqueCount_ ? techniqueCount_ : 1, "ETTObject::mpTechniqueValid"));
    techniques_ = static_cast<ETTTechnique*>(
        QVGL::Alloc((techniqueCount_ ? techniqueCount_ : 1) * uint32_t(sizeof(ETTTechnique)),
                    "ETTObject::mpTechniques"));
    selected_ = static_cast<ETTTechnique**>(
        QVGL::Alloc((slotCount_ ? slotCount_ : 1) * uint32_t(sizeof(void*)),
                    "ETTObject::mppSelectedTechnique"));
    selectedIndex_ = static_cast<int32_t*>(
        QVGL::Alloc((slotCount_ ? slotCount_ : 1) * 4, "ETT Selected Techinque Indices"));
    if (!techniqueValid_ || !techniques_ || !selected_ || !selectedIndex_) return false;
    // If parse returns false further on, release still visits every technique. Zeroed counts and
    // pointers leave Destroy nothing to do for those not yet read.
    std::memset(techniques_, 0, techniqueCount_ * sizeof(ETTTechnique));
    const uint32_t key = chipKey();
    // Software vertex processing is used for the listed chips and for devices without vertex
    // shaders. It is set before the loop because shaders are created and passes validated inside
    // it.
    const bool software = key == 0x10DE0171u || key == 0x10024C57u || key == 0x10025157u ||
                          key == 0x104A0010u || key == 0x53339102u || key == 0x10390330u ||
                          gCaps.VertexShaderVersion == 0;
    PC::SetSoftwareVertexProcessing(software ? 1 : 0);
    for (uint32_t t = 0; t < techniqueCount_; ++t) {
        ETTTechnique& technique = techniques_[t];
        technique.slot = p[0];
        // The list length is the sum of two counts in the description; both parts are read as one
        // list.
        const uint32_t count = p[1] + p[2];
        p = parseList(p + 3, count, declaration_, &technique.assignments,
                      "ETTTechnique::mpStateAssignments");
        technique.count = count;
        technique.passCount = *p++;
        if (technique.passCount > 64) return false;
        technique.passes = static_cast<ETTPass*>(
            QVGL::Alloc((technique.passCount ? technique.passCount : 1) * uint32_t(sizeof(ETTPass)),
                        "ETTTechnique::mpPasses"));
        if (!technique.passes) return false;
        for (uint32_t i = 0; i < technique.passCount; ++i) {
            // A pass always has three assignments more than its two counts say: counts of 2 and 1
            // give 6. DescriptionWords adds the same three.
            const uint32_t passCount = p[1] + p[2] + 3;
            p = parseList(p + 4, passCount, declaration_, &technique.passes[i].assignments,
                          "ETTPass::mpStateAssignments");
            technique.passes[i].count = passCount;
        }
        // Checked at once, while its shaders exist and software processing is set. An invalid
        // technique does not fail the effect; it is merely passed over in selection.
        techniqueValid_[t] = checkTechnique(technique) ? 1 : 0;
        // Checking a pass leaves its textures, stage states and shaders on the device. Resetting
        // after each technique keeps them from affecting the next check or later draws.
        GeoPrimState::ResetCache();
        ResetTextureStageStates();
        QVGL::Device::ResetStateCache();
        QVGL::Device::ClearPixelShader();
        const uint32_t stages = gCaps.MaxTextureBlendStages < 8 ? gCaps.MaxTextureBlendStages : 8;
        for (uint32_t s = 0; s < stages; ++s)
            StageTextures::Unbind(s);
    }
    PC::SetSoftwareVertexProcessing(0);
    // The stand-in texture of the checks is needed only while an effect is made.
    releaseCheckTexture();
    // Needs the validity flags of all techniques, so it comes after the loop.
    SelectTechniques(0);
    currentSlot = 0;
    return true;
}

// The technique's own assignments are judged by caps alone; each pass is also tried on the device.
// The first failure ends the check.
bool ETTObject::checkTechnique(ETTTechnique& technique) {
    using namespace ett_detail;
    for (uint32_t i = 0; i < technique.count; ++i)
        if (!checkAssignment(technique.assignments[i])) return false;
    for (uint32_t i = 0; i < technique.passCount; ++i)
        if (!checkPass(technique.passes[i])) return false;
    return true;
}

bool ETTObject::TechniqueValid(uint32_t index) const {
    using namespace ett_detail;
    return index < techniqueCount_ && techniqueValid_[index];
}

// Redoes the choice for firstSlot and all later slots, leaving earlier ones alone. Slots count
// from 0 here but from 1 in the description, and techniques must be listed in ascending slot
// order.
void ETTObject::SelectTechniques(uint32_t firstSlot) {
    using namespace ett_detail;
    uint32_t position = 0;
    // Move to the first technique of the first slot asked for.
    while (position < techniqueCount_ && techniques_[position].slot < firstSlot + 1)
        ++position;
    // With description slots 1, 1, 2 and only the first technique invalid, slot 0 takes index 1,
    // position moves to 2, and slot 1 takes index 2.
    for (uint32_t slot = firstSlot; slot < slotCount_; ++slot) {
        selected_[slot] = nullptr;
        selectedIndex_[slot] = -1;
        // The first valid technique in list order wins, so preferred ones belong first. The search
        // runs to the end of the list: a slot with no valid technique of its own takes a later
        // slot's.
        for (uint32_t t = position; t < techniqueCount_; ++t)
            if (techniqueValid_[t]) {
                selected_[slot] = &techniques_[t];
                selectedIndex_[slot] = int32_t(t);
                break;
            }
        // slot + 2 is the next slot's number in the description. If no technique carries it,
        // position reaches the end and the remaining slots get none.
        while (position < techniqueCount_ && techniques_[position].slot != slot + 2)
            ++position;
    }
}

// Gives -1 both for a slot out of range and for one without a technique.
int32_t ETTObject::GetSelectedIndex(uint32_t slot) const {
    using namespace ett_detail;
    return slot < slotCount_ ? selectedIndex_[slot] : -1;
}

void ETTObject::BeginTechnique(uint32_t* passes, QVGL::GeoPrimState* state,
                               const void* const* stageTextures) {
    using namespace ett_detail;
    ETTTechnique* technique = currentSlot < slotCount_ ? selected_[currentSlot] : nullptr;
    // Zero passes make the caller's pass loop draw nothing when the slot is out of range or has no
    // technique.
    if (!technique) {
        *passes = 0;
        return;
    }
    for (uint32_t i = 0; i < technique->count; ++i)
        apply(technique->assignments[i], state, stageTextures);
    *passes = technique->passCount;
}

// Applies only what the pass adds, on top of what BeginTechnique set. A pass number out of range
// changes nothing.
void ETTObject::ApplyPass(uint32_t pass, QVGL::GeoPrimState* state,
                          const void* const* stageTextures) {
    using namespace ett_detail;
    ETTTechnique* technique = currentSlot < slotCount_ ? selected_[currentSlot] : nullptr;
    if (!technique || pass >= technique->passCount) return;
    const ETTPass& p = technique->passes[pass];
    for (uint32_t i = 0; i < p.count; ++i)
        apply(p.assignments[i], state, stageTextures);
}
