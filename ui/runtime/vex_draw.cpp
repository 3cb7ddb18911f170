/*
 * Walks the display list and hands what is visible to the host under its world matrix and colour
 * transform. Draw takes the levels in ascending number; DrawInstance saves the current pair,
 * applies the instance's own, draws by kind and restores, and ordinary timelines and buttons
 * recurse through DrawList. The mode starts at 0 and is passed down, but a mask is drawn with 1 to
 * begin it and -1 to end it. Matrix and colour travel apart from the shapes, so a change must
 * reach the host before the next shape. The pass also fills the list of drawn buttons that hit
 * testing reads.
 */
#include "ui/runtime/vex_draw.h"

#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_player.h"
#include "ui/runtime/vex_target_path.h"
#include "ui/runtime/vex_text_field.h"
#include "ui/values/vex_host.h"

#include <cstring>
#include <string>

// The state of one drawing pass: the current matrix and colour transform with a stack of 16
// saved pairs; each display list keeps its masks on a stack of 32. Deeper nesting is refused
// with a trace line (once a pass): the instance is not drawn.
class VexDrawTraversal {
  public:
    static constexpr int kStackDepth = 16;
    static constexpr int kMaskDepth = 32;

    explicit VexDrawTraversal(VexDrawHost* host) : host_(host) {}
    void DrawList(VexCIH* parent, int mode);
    void DrawInstance(VexCIH* instance, int mode);

  private:
    bool Push();
    void Pop();
    void ApplyMatrix(const float m[6]);
    void ApplyColour(const float c[8]);
    void Hand() {
        host_->SetColourTransform(colour_);
        host_->SetMatrix(matrix_);
    }
    void DrawTimeline(VexCIH* instance, int mode);
    void DrawStaticText(VexCIH* instance, int mode);
    void DrawMorph(VexCIH* instance, int mode);
    void DrawCharacterShape(const VexMovieDef* movie, int index, int mode);

    VexDrawHost* host_;
    float matrix_[6] = {1, 0, 0, 1, 0, 0};
    float colour_[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    struct Saved {
        float matrix[6];
        float colour[8];
    };
    Saved stack_[kStackDepth] = {};
    int depth_ = 0;
    bool reportedDepth_ = false;
    bool reportedMasks_ = false;
};

bool VexDrawTraversal::Push() {
    // On refusal nothing is saved, so a caller that gets false must not call Pop. Sixteen saves
    // fit, at depths 0 to 15; the next one fails.
    if (depth_ >= kStackDepth) {
        if (!reportedDepth_)
            VexHost_trace("Vex: drawing nested deeper than %d levels: not drawn\n", kStackDepth);
        reportedDepth_ = true;
        return false;
    }
    std::memcpy(stack_[depth_].matrix, matrix_, sizeof matrix_);
    std::memcpy(stack_[depth_].colour, colour_, sizeof colour_);
    ++depth_;
    return true;
}

void VexDrawTraversal::Pop() {
    --depth_;
    std::memcpy(matrix_, stack_[depth_].matrix, sizeof matrix_);
    std::memcpy(colour_, stack_[depth_].colour, sizeof colour_);
    // Sends the restored pair, so that the host matches matrix_ and colour_ again.
    Hand();
}

void VexDrawTraversal::ApplyMatrix(const float m[6]) {
    const float* M = matrix_;
    // m acts first and the current matrix second, so a child is placed within its parent's space.
    // The result needs its own array because matrix_ is still being read.
    const float r[6] = {M[0] * m[0] + M[2] * m[1],        M[1] * m[0] + M[3] * m[1],
                        M[0] * m[2] + M[2] * m[3],        M[1] * m[2] + M[3] * m[3],
                        M[0] * m[4] + M[2] * m[5] + M[4], M[1] * m[4] + M[3] * m[5] + M[5]};
    std::memcpy(matrix_, r, sizeof r);
}

void VexDrawTraversal::ApplyColour(const float c[8]) {
    // Multipliers multiply; offsets add, unscaled by the parent's multipliers.
    for (int k = 0; k < 4; ++k) {
        colour_[k] *= c[k];
        colour_[4 + k] += c[4 + k];
    }
}

void VexDrawTraversal::DrawList(VexCIH* parent, int mode) {
    VexCIH* masks[kMaskDepth];
    int count = 0;
    for (int i = 0; i < parent->ChildCount(); ++i) {
        VexCIH* child = parent->ChildAt(i);
        if (!child->IsLive() || child->Kind() == VEX_KIND_CIH_EMPTY_LEVEL) continue;
        if (child->ClipDepth() >= 0) {
            if (count >= kMaskDepth) {
                if (!reportedMasks_)
                    VexHost_trace("Vex: more than %d masks in one list: mask not drawn\n",
                                  kMaskDepth);
                reportedMasks_ = true;
                continue;
            }
            // Kept in descending clip depth: the top masks the smallest range.
            int at = count;
            // Example: with clip depth 5 on the stack and a mask of 10 arriving, the 5 moves up
            // and the 10 goes below it.
            while (at > 0 && masks[at - 1]->ClipDepth() < child->ClipDepth()) {
                masks[at] = masks[at - 1];
                --at;
            }
            masks[at] = child;
            ++count;
            DrawInstance(child, 1);
            continue;
        }
        // Ends the masks whose range is over. With clip depths 10 and 5 on the stack, a child at
        // depth 6 ends the 5 and stays under the 10. Looking at the top is enough because of the
        // descending order; the children are expected in ascending depth.
        while (count > 0 && masks[count - 1]->ClipDepth() < child->Depth())
            DrawInstance(masks[--count], -1);
        DrawInstance(child, mode);
    }
    // Masks that reach past the last child are still open here and have to be ended before the
    // list is left.
    for (int k = 0; k < count; ++k)
        DrawInstance(masks[k], -1);
}

void VexDrawTraversal::DrawInstance(VexCIH* instance, int mode) {
    // A value below 0.5 in slot 11 hides the instance with everything under it; an instance
    // without a cache is drawn.
    if (instance->cache_ && instance->cache_[11] < 0.5f) return;
    if (!Push()) return;
    ApplyColour(instance->colour_);
    ApplyMatrix(instance->matrix_);
    Hand();
    const VexCharacterRef& def = instance->Definition();
    switch (instance->Kind()) {
    case VEX_KIND_CIH_SPRITE:
    case VEX_KIND_CIH_MOVIE:
        DrawTimeline(instance, mode);
        break;
    case VexInstanceKind::kButton:
        // matrix_ is now the button's world matrix, which DsButtonHit joins with the record
        // matrices. The button is added before its children, so a button nested in it stands later
        // in the list and is tried first by the hit test.
        if (VexPlayer* player = VexPlayer::Get()) player->AddDrawnButton(instance, matrix_);
        DrawList(instance, mode);
        break;
    case VexInstanceKind::kStaticText:
        DrawStaticText(instance, mode);
        break;
    case VexInstanceKind::kMorph:
        DrawMorph(instance, mode);
        break;
    case VEX_KIND_CIH_FIRST:
        if (def) host_->DrawShape(def.movie->HostObject(def.index), mode);
        break;
    case VexInstanceKind::kEditText:
        VexTextField_draw(instance, mode);
        break;
    default:
        break;
    }
    Pop();
}

void VexDrawTraversal::DrawTimeline(VexCIH* instance, int mode) {
    // Two state bits keep the decision: 0 not yet made, 1 custom control, 2 ordinary timeline. It
    // is made at the first draw, so while the bits stand at 2 a _type set later changes nothing.
    uint32_t state = (instance->stateFlags_ >> VexCIH::kCustomShift) & 3;
    VexValue* type = nullptr;
    if (instance->hash_) type = instance->hash_->Lookup(QVStringC("_type"));
    if (state == 0) {
        state = type ? 1 : 2;
        instance->stateFlags_ |= state << VexCIH::kCustomShift;
    }
    if (state == 2) {
        DrawList(instance, mode);
        return;
    }
    QVStringC typeText, target;
    VexValue::ToString(type ? type : VexNone::Get(), typeText);
    VexTargetPath::Slash(instance, target);
    void* geometry = nullptr;
    float bounds[4] = {};
    bool hasBounds = false;
    // The children of a custom control are not drawn. The first one is only looked at: if it is a
    // shape, it supplies the geometry and the bounds.
    if (instance->ChildCount() > 0) {
        const VexCharacterRef& first = instance->ChildAt(0)->Definition();
        if (first && first.movie->Word(first.offset) == VEX_CHAR_SHAPE) {
            geometry = first.movie->HostObject(first.index);
            for (uint32_t k = 0; k < 4; ++k)
                bounds[k] = first.movie->Float(first.offset + 8 + 4 * k);
            hasBounds = true;
        }
    }
    std::string properties;
    if (instance->hash_) {
        const VexHashItem* items = instance->hash_->table.Items();
        for (int s = 0; items && s < instance->hash_->table.Capacity(); ++s) {
            const QVStringC& key = items[s].key;
            // Members with a leading underscore are passed on, joined as in "_min=0&_max=10".
            // Their order is that of the table slots, so the control should not rely on it.
            if (!key.IsValid() || key.Size() == 0 || key[0] != '_') continue;
            if (std::strcmp(key.c_str(), "__proto__") == 0 ||
                std::strcmp(key.c_str(), "_type") == 0)
                continue;
            VexValue* value = VexTagged_value(items[s].value);
            if (!value || value->isNativeFunction()) continue;
            QVStringC text;
            VexValue::ToString(value, text);
            if (!properties.empty()) properties += '&';
            properties += key.c_str();
            properties += '=';
            properties += text.c_str();
        }
    }
    host_->SetCustomControlBounds(hasBounds ? bounds : nullptr);
    host_->RenderCustomControl(typeText.c_str(), target.c_str(), geometry, properties.c_str());
}

void VexDrawTraversal::DrawCharacterShape(const VexMovieDef* movie, int index, int mode) {
    const VexCharacterRef shape = movie->Character(index);
    if (shape && shape.movie->Word(shape.offset) == VEX_CHAR_SHAPE)
        host_->DrawShape(shape.movie->HostObject(shape.index), mode);
}

void VexDrawTraversal::DrawStaticText(VexCIH* instance, int mode) {
    const VexCharacterRef& def = instance->Definition();
    if (!def) return;
    const VexMovieDef* movie = def.movie;
    float m[6];
    for (uint32_t k = 0; k < 6; ++k)
        m[k] = movie->Float(def.offset + 24 + 4 * k);
    // Not undone here: the Pop in DrawInstance restores the matrix.
    ApplyMatrix(m);
    const uint32_t count = movie->Word(def.offset + 48), records = movie->Word(def.offset + 52);
    float lastX = 0, lastY = 0, pen = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t at = records + 56 * r;
        const VexCharacterRef font = movie->Character(static_cast<int32_t>(movie->Word(at)));
        // Push is tested last, so a record without a usable font is skipped before anything is
        // saved and the Pop below stays matched.
        if (!font || font.movie->Word(font.offset) != VEX_CHAR_FONT || !Push()) continue;
        float colour[8];
        for (uint32_t k = 0; k < 8; ++k)
            colour[k] = movie->Float(at + 4 + 4 * k);
        ApplyColour(colour);
        host_->SetColourTransform(colour_);
        const float x = movie->Float(at + 36), y = movie->Float(at + 40);
        const float height = movie->Float(at + 44);
        // A record at the same position as the one before carries on where that one stopped: if
        // the first, at x = 10, moved the pen by 30, the second starts at 40.
        if (r == 0 || x != lastX || y != lastY) pen = 0;
        lastX = x;
        lastY = y;
        const uint32_t glyphs = movie->Word(at + 48), entries = movie->Word(at + 52);
        const uint32_t fontGlyphs = font.movie->Word(font.offset + 12);
        const uint32_t fontArray = font.movie->Word(font.offset + 16);
        const float base[6] = {matrix_[0], matrix_[1], matrix_[2],
                               matrix_[3], matrix_[4], matrix_[5]};
        for (uint32_t g = 0; g < glyphs; ++g) {
            // The low half is the glyph and the high half its advance in twentieths: 0x00F00005 is
            // glyph 5 with an advance of 240 / 20 = 12.
            const uint32_t entry = movie->Word(entries + 4 * g);
            const int16_t glyph = static_cast<int16_t>(entry & 0xFFFF);
            const int16_t advance = static_cast<int16_t>(entry >> 16);
            if (glyph >= 0 && static_cast<uint32_t>(glyph) < fontGlyphs) {
                // ApplyMatrix accumulates, so without this reset each glyph would be placed
                // relative to the one before.
                std::memcpy(matrix_, base, sizeof base);
                const float place[6] = {height, 0, 0, height, x + pen, y};
                ApplyMatrix(place);
                host_->SetMatrix(matrix_);
                // The glyph table holds indices into the font's movie, which need not be the
                // text's.
                DrawCharacterShape(font.movie,
                                   static_cast<int32_t>(font.movie->Word(
                                       fontArray + 4 * static_cast<uint32_t>(glyph))),
                                   mode);
            }
            // A glyph out of range draws nothing but still moves the pen.
            pen += static_cast<float>(advance) / 20.0f;
        }
        Pop();
    }
}

void VexDrawTraversal::DrawMorph(VexCIH* instance, int mode) {
    const VexCharacterRef& def = instance->Definition();
    if (!def) return;
    const float alpha = colour_[0];
    const int shapes[2] = {static_cast<int32_t>(def.movie->Word(def.offset + 8)),
                           static_cast<int32_t>(def.movie->Word(def.offset + 12))};
    // Both shapes are drawn, one over the other, with weights that add up to 1: a ratio of 0.25
    // gives 0.75 to the first and 0.25 to the second.
    const float weights[2] = {1.0f - instance->ratio_, instance->ratio_};
    for (int k = 0; k < 2; ++k) {
        colour_[0] = weights[k];
        host_->SetColourTransform(colour_);
        DrawCharacterShape(def.movie, shapes[k], mode);
    }
    colour_[0] = alpha;
}

void VexPlayer::Draw(VexDrawHost* host) {
    // Without a host the button list of the last pass is kept.
    if (!host) return;
    ClearDrawnButtons();
    // Levels in ascending number.
    int order[kMaxLevels];
    for (int i = 0; i < levelCount_; ++i) {
        // Insertion sort on slot indices, leaving the levels in place: level numbers 5, 0, 2 give
        // the order 1, 2, 0.
        int at = i;
        while (at > 0 && levels_[order[at - 1]].number > levels_[i].number) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = i;
    }
    VexDrawTraversal traversal(host);
    for (int k = 0; k < levelCount_; ++k) {
        VexCIH* level = levels_[order[k]].instance;
        if (level->IsLive() && level->Kind() == VEX_KIND_CIH_MOVIE)
            traversal.DrawInstance(level, 0);
    }
}
