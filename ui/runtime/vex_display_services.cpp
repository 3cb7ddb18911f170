/*
 * Answers what input processing and Color ask about the display list. Input hands over instances
 * as plain values; these are narrowed to display instances where the answer needs one, and a value
 * that is none gives false, null or zero. Button hit tests do not walk the display list: they read
 * the buttons and world matrices the player collected while drawing, so they answer for the last
 * drawn picture. Button actions and calls are queued on the player and run when RunQueue is
 * called. Install connects both services, and remove hands null to both.
 */
#include "ui/runtime/vex_display_services.h"

#include "ui/classes/vex_colour_target.h"
#include "ui/classes/vex_input_events.h"
#include "ui/runtime/vex_movie.h"
#include "ui/runtime/vex_player.h"

#include <cstdint>
#include <cstring>

namespace {

// Button character fields (offsets from the record).
constexpr uint32_t kBtTriangleCount = 28, kBtVertices = 36, kBtTriangles = 40, kBtRecordCount = 44,
                   kBtRecords = 48, kBtActionCount = 52, kBtActions = 56, kBtSounds = 60;
// A button record is 68 bytes: state flags at 0, the character index at 4 and six matrix floats at
// 12. An action is 8 bytes: the condition word, then the action list.
constexpr uint32_t kBtRecordSize = 68, kBtRecordMatrix = 12, kBtActionSize = 8;
constexpr uint32_t kBtHitState = 8;

VexCIH* DsInstance(VexValue* v) {
    return v && v->isCIH(false) ? v->c_cih(false) : nullptr;
}

// (x, y) mapped by m then by M: the matrix that applies m first.
void DsConcat(const float M[6], const float m[6], float out[6]) {
    // Built in r before it is copied, so out may be the same array as M or m. Example: M scaling
    // by 2 and m moving by (5, 0) give a translation of 2 * 5 = 10, since m acts first.
    const float r[6] = {M[0] * m[0] + M[2] * m[1],        M[1] * m[0] + M[3] * m[1],
                        M[0] * m[2] + M[2] * m[3],        M[1] * m[2] + M[3] * m[3],
                        M[0] * m[4] + M[2] * m[5] + M[4], M[1] * m[4] + M[3] * m[5] + M[5]};
    std::memcpy(out, r, sizeof r);
}
void DsMap(const float m[6], float x, float y, float* X, float* Y) {
    *X = m[0] * x + m[2] * y + m[4];
    *Y = m[1] * x + m[3] * y + m[5];
}

// The button's hit triangles (vertices in the space of its hit shape) under a world matrix.
bool DsHitsTriangles(const VexCharacterRef& button, const float world[6], float x, float y) {
    const VexMovieDef* movie = button.movie;
    const uint32_t count = movie->Word(button.offset + kBtTriangleCount);
    const uint32_t vertices = movie->Word(button.offset + kBtVertices);
    const uint32_t triangles = movie->Word(button.offset + kBtTriangles);
    for (uint32_t t = 0; t < count; ++t) {
        float corners[6];
        for (uint32_t k = 0; k < 3; ++k) {
            // The image check made sure every index names a vertex.
            int16_t index;
            // A triangle is three 16-bit indices (6 bytes) and a vertex two floats (8 bytes).
            // Corner 1 of triangle 2 is read at byte 6 * 2 + 2 * 1 = 14; an index of 5 there leads
            // to the vertex at byte 40.
            std::memcpy(&index, movie->Text(triangles + 6 * t + 2 * k), 2);
            const uint32_t at = vertices + 8 * static_cast<uint32_t>(index);
            DsMap(world, movie->Float(at), movie->Float(at + 4), &corners[2 * k],
                  &corners[2 * k + 1]);
        }
        if (VexDisplayServices_pointInTriangle(corners, x, y)) return true;
    }
    return false;
}

// An edit text's bounds with both corners mapped; the point must lie strictly inside.
bool DsHitsTextBounds(const VexCharacterRef& text, const float world[6], float x, float y) {
    const VexMovieDef* movie = text.movie;
    float x0, y0, x1, y1;
    DsMap(world, movie->Float(text.offset + 8), movie->Float(text.offset + 12), &x0, &y0);
    DsMap(world, movie->Float(text.offset + 16), movie->Float(text.offset + 20), &x1, &y1);
    // A matrix with negative scale turns the corners round, and the test below would then fail for
    // every point unless they are put in order.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return x > x0 && x < x1 && y > y0 && y < y1;
}

// Tests the records that carry the hit state, each under its own matrix joined to the one saved
// when the button was drawn. For a shape record the triangles come from the button itself; for an
// edit text the bounds come from the text.
bool DsButtonHit(const VexPlayer::DrawnButton& entry, float x, float y) {
    const VexCharacterRef& def = entry.instance->Definition();
    if (!def) return false;
    const VexMovieDef* movie = def.movie;
    const uint32_t count = movie->Word(def.offset + kBtRecordCount);
    const uint32_t records = movie->Word(def.offset + kBtRecords);
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t at = records + kBtRecordSize * r;
        if (!(movie->Word(at) & kBtHitState)) continue;
        float local[6], world[6];
        for (uint32_t k = 0; k < 6; ++k)
            local[k] = movie->Float(at + kBtRecordMatrix + 4 * k);
        DsConcat(entry.matrix, local, world);
        const VexCharacterRef shown = movie->Character(static_cast<int32_t>(movie->Word(at + 4)));
        if (!shown) continue;
        const uint32_t type = shown.movie->Word(shown.offset);
        if (type == VEX_CHAR_SHAPE && DsHitsTriangles(def, world, x, y)) return true;
        if (type == VEX_CHAR_EDIT_TEXT && DsHitsTextBounds(shown, world, x, y)) return true;
    }
    return false;
}

// The handler names of the flags that input asks about before delivering them.
const char* DsHandlerName(uint32_t flag) {
    switch (flag) {
    case VexClipEvent::kPress:
        return "onPress";
    case VexClipEvent::kRelease:
        return "onRelease";
    case VexClipEvent::kRollOver:
        return "onRollOver";
    case VexClipEvent::kRollOut:
        return "onRollOut";
    // Other flags have no name here, so HandlesEvent can accept them only through the mask or a
    // clip action.
    default:
        return nullptr;
    }
}

class DisplayInputWorld : public VexInputWorld {
  public:
    bool Dispatch(VexValue* instance, uint32_t flag, uint32_t word) override {
        VexCIH* i = DsInstance(instance);
        return i && i->Dispatch(flag, word, true);
    }

    // A clip takes an event when its mask carries it (a handler assigned by script), a clip
    // action carries it, or a handler of its name lies on the prototype chain (a class).
    bool HandlesEvent(VexValue* instance, uint32_t flag) override {
        VexCIH* i = DsInstance(instance);
        if (!i) return false;
        if (i->HandlerMask() & flag) return true;
        const VexClipActions& actions = i->ClipActionTable();
        if (actions.table) {
            // The table starts with a count and the offset of its entries; an entry is 12 bytes
            // with its event flags in the first word.
            const uint32_t count = actions.movie->Word(actions.table);
            const uint32_t entries = actions.movie->Word(actions.table + 4);
            for (uint32_t e = 0; e < count; ++e)
                if (actions.movie->Word(entries + 12 * e) & flag) return true;
        }
        const char* name = DsHandlerName(flag);
        if (!name) return false;
        const QVStringC key(name);
        int guard = 0;
        // Starts with the instance's own members, then follows Proto. A chain that loops back on
        // itself would never reach null, so the guard ends the walk after 4096 steps.
        for (VexValue* v = i; v && guard < 4096; ++guard) {
            VexHash* hash = v->GetMemberHash();
            if (!hash) break;
            VexValue* handler = hash->Lookup(key);
            if (handler && (handler->isScriptFunction() || handler->isNativeFunction()))
                return true;
            v = hash->Proto();
        }
        return false;
    }

    bool IsVisible(VexValue* instance) override {
        VexCIH* i = DsInstance(instance);
        return i && i->IsVisible();
    }

    bool Contains(VexValue* instance, int x, int y) override {
        VexCIH* i = DsInstance(instance);
        if (!i) return false;
        float box[4];
        i->Bounds(box, true);
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // All four edges count as inside here, unlike the strict test in DsHitsTextBounds.
        return fx >= box[0] && fx <= box[2] && fy >= box[1] && fy <= box[3];
    }

    bool IsAncestor(VexValue* ancestor, VexValue* of) override {
        VexCIH* i = DsInstance(of);
        // Starts at the parent, so an instance is not its own ancestor.
        for (VexCIH* p = i ? i->Parent() : nullptr; p; p = p->Parent())
            if (p == ancestor) return true;
        return false;
    }

    bool IsAbove(VexValue* a, VexValue* b) override {
        VexCIH* ia = DsInstance(a);
        VexCIH* ib = DsInstance(b);
        return ia && ib && VexDisplayList::IsAbove(ia, ib);
    }

    VexValue* Parent(VexValue* instance) override {
        VexCIH* i = instance && instance->isCIH(true) ? instance->c_cih(true) : nullptr;
        return i ? i->Parent() : nullptr;
    }

    // The drawn buttons from the last drawn (the topmost) down.
    VexValue* HitTestButtons(int x, int y) override {
        VexPlayer* player = VexPlayer::Get();
        if (!player) return nullptr;
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        for (int k = player->DrawnButtonCount() - 1; k >= 0; --k) {
            const VexPlayer::DrawnButton& entry = player->DrawnButtonAt(k);
            // The list dates from the last drawing pass and a button may have stopped being live
            // since; such an entry is passed over and the ones below it are still tried.
            if (entry.instance && entry.instance->IsLive() && DsButtonHit(entry, fx, fy))
                return entry.instance;
        }
        return nullptr;
    }

    int ButtonState(VexValue* button) override {
        VexCIH* i = DsInstance(button);
        return i ? i->ButtonState() : 0;
    }

    void SetButtonState(VexValue* button, int state) override {
        if (VexCIH* i = DsInstance(button)) i->SetButtonState(state);
    }

    uint32_t HandlerMask(VexValue* instance) override {
        VexCIH* i = DsInstance(instance);
        return i ? i->HandlerMask() : 0;
    }

    void QueueButtonActions(VexValue* button, uint32_t conditions) override {
        ForEachAction(button, [&](const VexMovieDef* movie, uint32_t condition, uint32_t list,
                                  VexCIH* parent) {
            // One shared bit is enough for a match. Returning false keeps the visit going, so all
            // matching records are queued, in record order.
            if (condition & conditions) VexPlayer::Get()->QueueActions(movie, list, parent, 0);
            return false;
        });
    }

    // Key code 0 is no key: records without one never answer it.
    bool QueueKeyAction(VexValue* button, int keyCode) override {
        if (keyCode <= 0) return false;
        return ForEachAction(button, [&](const VexMovieDef* movie, uint32_t condition,
                                         uint32_t list, VexCIH* parent) {
            // The key code sits in bits 9 to 15 of the condition word: key 13 is stored as 13 << 9
            // = 0x1A00. Seven bits reach 127, so a higher code matches no record. The first match
            // ends the search.
            if (static_cast<int>((condition >> 9) & 0x7F) != keyCode) return false;
            VexPlayer::Get()->QueueActions(movie, list, parent, 0);
            return true;
        });
    }

    void* ButtonSound(VexValue* button, int which) override {
        VexCIH* i = DsInstance(button);
        if (!i || i->Kind() != VexInstanceKind::kButton || which < 0 || which > 3) return nullptr;
        const VexCharacterRef& def = i->Definition();
        if (!def) return nullptr;
        const uint32_t sounds = def.movie->Word(def.offset + kBtSounds);
        if (!sounds) return nullptr;
        // The four slots are 4-byte character indices, so slot 2 lies 8 bytes into the table. An
        // index of zero or less means no sound, and a character of another type gives null too.
        const int index =
            static_cast<int32_t>(def.movie->Word(sounds + 4 * static_cast<uint32_t>(which)));
        if (index <= 0) return nullptr;
        const VexCharacterRef sound = def.movie->Character(index);
        if (!sound || sound.movie->Word(sound.offset) != VEX_CHAR_SOUND) return nullptr;
        return sound.movie->HostObject(sound.index);
    }

    void QueueCall(VexValue* self, VexValue* function, uint32_t word, bool first) override {
        VexPlayer* player = VexPlayer::Get();
        if (!player) return;
        if (first)
            player->QueueCallFirst(self, function, 0, word);
        else
            player->QueueCall(self, function, 0, word);
    }

    void RunQueue() override {
        if (VexPlayer* player = VexPlayer::Get()) player->RunQueuedActions();
    }

  private:
    // Visits the button's action records (condition word, action list) with its parent as the
    // target, until the visit answers true.
    template <class Visit> static bool ForEachAction(VexValue* button, Visit visit) {
        VexCIH* i = DsInstance(button);
        VexCIH* parent = i ? i->Parent() : nullptr;
        // The parent test also covers a null i, because parent is null then. Checking the player
        // here lets the visits use VexPlayer::Get() without a test of their own.
        if (!parent || i->Kind() != VexInstanceKind::kButton || !VexPlayer::Get()) return false;
        const VexCharacterRef def = i->Definition();
        if (!def) return false;
        const uint32_t count = def.movie->Word(def.offset + kBtActionCount);
        const uint32_t actions = def.movie->Word(def.offset + kBtActions);
        for (uint32_t a = 0; a < count; ++a) {
            const uint32_t at = actions + kBtActionSize * a;
            if (visit(def.movie, def.movie->Word(at), def.movie->Word(at + 4), parent)) return true;
        }
        return false;
    }
};

DisplayInputWorld g_dsWorld;

// Colour: the property cache's offset entries and the instance's colour transform.
float DsGetCacheEntry(VexCIH* instance, int entry) {
    const float* cache = instance->PropertyCache();
    return cache ? cache[entry] : 0.0f;
}
void DsSetCacheEntry(VexCIH* instance, int entry, float value) {
    instance->WriteProperty(entry, value, instance->TransformSetByScript());
}
void DsGetTransform(VexCIH* instance, float multipliers[4], float offsets[4]) {
    // Four multipliers come first, then four offsets in the same channel order; DsSetTransform
    // packs them the same way.
    const float* colour = instance->ColourTransform();
    std::memcpy(multipliers, colour, 4 * sizeof(float));
    std::memcpy(offsets, colour + 4, 4 * sizeof(float));
}
void DsSetTransform(VexCIH* instance, const float multipliers[4], const float offsets[4]) {
    float colour[8];
    std::memcpy(colour, multipliers, 4 * sizeof(float));
    std::memcpy(colour + 4, offsets, 4 * sizeof(float));
    instance->SetColourTransform(colour);
}
void DsMarkSetByScript(VexCIH* instance) {
    instance->MarkTransformSetByScript();
}
const VexColourTargetOps kDsColourOps = {DsGetCacheEntry, DsSetCacheEntry, DsGetTransform,
                                         DsSetTransform, DsMarkSetByScript};
} // namespace

bool VexDisplayServices_pointInTriangle(const float t[6], float x, float y) {
    // Counts the edges that a ray from the point towards larger x crosses; an odd count means
    // inside, whichever way the corners run. With corners (0,0), (10,0), (0,10) and the point
    // (2,2), the edge on x = 0 lies to the left and the slanted edge is met at x = 8, to the
    // right: one crossing, so inside. At (9,2) neither lies to the right, so outside.
    bool inside = false;
    for (int a = 0, b = 2; a < 3; b = a++) {
        const float xa = t[2 * a], ya = t[2 * a + 1], xb = t[2 * b], yb = t[2 * b + 1];
        // Skips edges with both ends on the same side of y. That includes level edges, so yb - ya
        // below is not zero.
        if ((ya > y) == (yb > y)) continue;
        const float cross = xa + (y - ya) * (xb - xa) / (yb - ya);
        if (x < cross) inside = !inside;
    }
    return inside;
}

void VexDisplayServices_install() {
    // The world and the operations table have static storage, so handing out their addresses
    // leaves nothing to free in remove.
    VexInput::SetWorld(&g_dsWorld);
    VexColour_installTargetOps(&kDsColourOps);
}

void VexDisplayServices_remove() {
    VexInput::SetWorld(nullptr);
    VexColour_installTargetOps(nullptr);
}
