/*
 * Paints a person's face texture from a base face and feature pieces, then puts it on the model.
 * An entry that is marked, or whose choices changed, asks for ten files, or takes them from an
 * archive in memory; when the last has arrived or been given up, composeEntry paints them into one
 * shape and frees the files. PORTRATEX_apply copies that shape to a texture page and swaps the
 * page into the model. Entries are shared state, one per person index, and PORTRATEX_create must
 * run before files are requested.
 */
#include "scene/people/face_textures.h"

#include "platform/big_archive.h"
#include "platform/error.h"
#include "system/asynch_loader.h"

#include "image/draw.h"
#include "image/draw_blit.h"
#include "image/shape.h"
#include "scene/sgr/sgr_objects.h"
#include "scene/sgsm/scene_runner.h"
#include "scene/system/texture_pages.h"
#include "scene/world/world_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace face_textures_detail {

constexpr int kPieceOffsetX = 102;
constexpr uint32_t kFacePageId = 0x66616365u; // 'face'
// The base face is file 0 and piece i is file i + 1, so the base counts as piece -1.
constexpr int kFiles = kFacePieces + 1;
constexpr int kFaceChoiceWords = 13;
// Skin ranges (low, high) of the lightness change by variant mod 3.
constexpr int kSkinRange[3][2] = {{-10, 45}, {-35, 55}, {-20, 40}};

// One person's face. While loading, arrived counts the files received or given up, and files holds
// their bytes until the face is painted. The entry owns face and page through raw pointers, so
// both must be freed before it is overwritten.
struct Entry {
    FaceEntryState state = FACE_EMPTY;
    bool dirty = true;
    int arrived = 0;
    bool baseMissing = false;
    std::vector<uint8_t> files[kFiles]; // base face, then the pieces
    ShapeRecord* face = nullptr;
    TexturePage* page = nullptr; // the face as the models' texture
    // Compositions made, and the one the page holds.
    uint32_t composed = 0, onPage = 0;
    // The choices the face was last asked for with: a record whose choices differ since (another
    // player in its place) needs its face composed again.
    int32_t choices[kFaceChoiceWords] = {};
};

struct Manager {
    bool made = false;
    Entry entries[kWVPersonCount];
};
Manager gFaces;

struct FileTicket {
    int index, piece;
};
// Handed back by the file source as the user pointer when a file arrives, so they must outlive the
// call that made the request.
FileTicket gFaceTickets[kWVPersonCount][kFiles];

// The face's page stays while the entry is composed again: the models showing it hold device
// textures made from its shape, and a page released under them leaves those textures to no one.
// The page goes with the manager (once the models are gone) or for a face of another size.
void releasePage(Entry& e) {
    if (e.page) SGSM_releaseTexturePage(e.page);
    e.page = nullptr;
}

// Frees the face and the file bytes but leaves state, dirty mark, choices and page for the caller
// to settle.
void dropEntry(Entry& e) {
    if (e.face) SHAPE_free(e.face);
    e.face = nullptr;
    for (auto& f : e.files)
        std::vector<uint8_t>().swap(f);
    e.arrived = 0;
    e.baseMissing = false;
}

// The first shape of a checked shape file, or null.
ShapeRecord* firstShape(std::vector<uint8_t>& file) {
    if (file.empty()) return nullptr;
    char error[96];
    if (!SHAPE_checkFsh(file.data(), file.size(), error, sizeof error) ||
        SHAPE_getFshCount(file.data()) < 1)
        return nullptr;
    return SHAPE_getFshEntry(file.data(), 0);
}

// The position is a signed 12-bit number in the low bits of the flags: 0xFFE gives 4094 - 4096 =
// -2. The y position has the same form from bit 16 up.
int positionX(const ShapeRecord* s) {
    const uint32_t v = SHAPE_flags(s) & 0xFFF;
    return v & 0x800 ? int(v) - 4096 : int(v);
}
int positionY(const ShapeRecord* s) {
    const uint32_t v = (SHAPE_flags(s) >> 16) & 0xFFF;
    return v & 0x800 ? int(v) - 4096 : int(v);
}

// An 8888 copy of a shape of any type.
ShapeRecord* argbCopy(const ShapeRecord* source) {
    const int w = SHAPE_width(source), h = SHAPE_height(source);
    ShapeRecord* copy = SHAPE_create(w, h, 32, 0, 0, 0, 0, 0);
    if (!copy) return nullptr;
    SHAPE_setType(copy, SHAPE_8888);
    if (!DRAW_setTarget(copy)) return copy;
    DRAW_blit(source, 0, 0);
    DRAW_resetTarget();
    return copy;
}

// Everything the face is made from: variant, skin shade and the morph and face choices.
void faceChoices(const WVPlayer& r, int32_t (&out)[kFaceChoiceWords]) {
    out[0] = r.nFaceVariant;
    out[1] = r.nSkinShade;
    std::copy(r.morphChoice, r.morphChoice + 9, out + 2);
    std::copy(r.faceChoice, r.faceChoice + 2, out + 11);
}

// Paints the face from the files now held, then releases them. Callers run dropEntry first,
// because e.face is overwritten here without being freed. Only the base is essential; a missing or
// damaged piece becomes null and is skipped.
void composeEntry(Entry& e, const WVPlayer& record) {
    ShapeRecord* base = e.baseMissing ? nullptr : firstShape(e.files[0]);
    if (!base) {
        // No base face: the model keeps the face it came with, and the face is not asked for
        // again until the record's choices change or it is marked.
        e.state = FACE_FAILED;
        e.dirty = false;
        dropEntry(e);
        return;
    }
    // Painted on a copy, since the base's file bytes are released below while the face lives on.
    e.face = argbCopy(base);
    ShapeRecord* pieces[kFacePieces] = {};
    for (int i = 0; i < kFacePieces; ++i)
        pieces[i] = firstShape(e.files[i + 1]);
    if (e.face) PORTRATEX_compose(e.face, pieces, record);
    ++e.composed;
    for (auto& f : e.files)
        std::vector<uint8_t>().swap(f);
    e.state = e.face ? FACE_READY : FACE_FAILED;
    e.dirty = false;
}

void onFaceFile(void* data, int size, int, void* user) {
    const auto* t = static_cast<const FileTicket*>(user);
    // The bytes are copied, so the source's buffer can be released straight after. No data, or a
    // size of zero or less, counts as a missing file.
    PORTRATEX_onFile(t->index, t->piece, data, data && size > 0 ? size_t(size) : 0);
    if (data) SGSM_getFileSource()->release(data);
}

} // namespace face_textures_detail

using namespace face_textures_detail;

int PORTRATEX_skinClass(int variant) {
    return ((variant % 3) + 3) % 3 + 1;
}

// Choices count from 0 and file names from 1: variant 1 with mouth choice 4 gives
// 01_mouth_2_0005.fsh. False for an unknown piece or a name that does not fit.
bool PORTRATEX_fileName(const WVPlayer& r, int piece, char* out, size_t size) {
    const int v = r.nFaceVariant, s = PORTRATEX_skinClass(v);
    const int* m = r.morphChoice;
    int n = -1;
    switch (piece) {
    case FACE_BASE: n = std::snprintf(out, size, "00_morphbaseface_%d.fsh", v + 1); break;
    case 0: n = std::snprintf(out, size, "%02d_mouth_%d_%04d.fsh", 1, s, m[0] + 1); break;
    case 1: n = std::snprintf(out, size, "%02d_cheeks_%d_%04d.fsh", 2, s, m[1] + 1); break;
    case 2: n = std::snprintf(out, size, "%02d_nose_%d_%04d.fsh", 3, s, m[2] + 1); break;
    case 3: n = std::snprintf(out, size, "%02d_forehead_%d_%04d.fsh", 4, s, m[3] + 1); break;
    case 4: n = std::snprintf(out, size, "%02d_ears_%d_%04d.fsh", 5, s, m[4] + 1); break;
    // Sixteen age choices share one picture: 0 to 15 name age1, 16 to 31 age2. The step within the
    // sixteen sets only the strength, in PORTRATEX_agePercent.
    case 5: n = std::snprintf(out, size, "%02d_age%d_%d_%04d.fsh", 6, m[5] / 16 + 1, s, 1); break;
    case 6:
        n = std::snprintf(out, size, "%02d_brows%d_%d_%04d.fsh", 7, m[6] + 1, s,
                          r.faceChoice[1] + 1);
        break;
    case 7:
        n = std::snprintf(out, size, "%02d_facial_hair%d_%d_%04d.fsh", 8, m[7] + 1, s,
                          r.faceChoice[0] + 1);
        break;
    case 8: n = std::snprintf(out, size, "%02d_eyes_%d_%04d.fsh", 9, s, m[8] + 1); break;
    default: break;
    }
    return n > 0 && size_t(n) < size;
}

int PORTRATEX_agePercent(int variant, int ageChoice) {
    // Steps 0 to 15 run from 0 to 100 percent, rounded down: step 7 gives 46. Variant 1 has half
    // strength in the first sixteen, so there step 7 gives 23.
    const int step = ageChoice % 16;
    return variant == 1 && ageChoice < 16 ? step * 100 / 30 : step * 100 / 15;
}

int PORTRATEX_lightness(int variant, int shade) {
    const int* range = kSkinRange[((variant % 3) + 3) % 3];
    // The factor is 1/15, so shades 0 to 15 span the range. Variant 0 with shade 7 gives -10 + 55
    // x 7 / 15 = 15.67, cut to 15.
    return int(float(range[0]) + float(range[1] - range[0]) * 0.06666667f * float(shade));
}

void PORTRATEX_compose(ShapeRecord* canvas, ShapeRecord* const pieces[kFacePieces],
                       const WVPlayer& record) {
    if (!canvas) return;
    const int width = SHAPE_width(canvas), height = SHAPE_height(canvas);
    for (int i = 0; i < kFacePieces; ++i) {
        // This changes the whole canvas, so its place matters: the skin and the pieces painted so
        // far follow the shade, while the eyes keep their own colours. It stands before the null
        // test so that it happens even without an eyes piece.
        if (i == FACE_EYES)
            DRAW_adjustHsv(canvas, 0.0f, 0.0f,
                           float(PORTRATEX_lightness(record.nFaceVariant, record.nSkinShade)) /
                               255.0f);
        const ShapeRecord* piece = pieces[i];
        if (!piece) continue; // a piece that could not be had is left out
        const int px = positionX(piece) + kPieceOffsetX, py = positionY(piece);
        if (i == FACE_AGE) {
            // The age layer is mixed into the skin by a fixed share. At 46 percent, a piece
            // channel of 200 over a canvas channel of 100 gives (46 x 200 + 54 x 100) / 100 = 146.
            const int p = PORTRATEX_agePercent(record.nFaceVariant, record.morphChoice[5]);
            for (int row = 0; row < SHAPE_height(piece); ++row)
                for (int col = 0; col < SHAPE_width(piece); ++col) {
                    const int x = px + col, y = py + row;
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    DRAW_setTarget(const_cast<ShapeRecord*>(piece));
                    const uint32_t a = DRAW_pixelToArgb(DRAW_getPixel(col, row));
                    // Alpha is only a mask here: zero skips the pixel, and any other value mixes
                    // with the same share p.
                    if (!(a >> 24)) continue;
                    const uint32_t c = SHAPE_getPixel(canvas, x, y, 0);
                    uint32_t out = 0xFF000000u;
                    for (int shift : {16, 8, 0}) {
                        const uint32_t v = (uint32_t(p) * ((a >> shift) & 255) +
                                            uint32_t(100 - p) * ((c >> shift) & 255)) /
                                           100;
                        out |= (v & 255) << shift;
                    }
                    SHAPE_setPixel(canvas, x, y, 0, out);
                }
            DRAW_resetTarget();
            continue;
        }
        if (DRAW_setTarget(canvas)) {
            DRAW_blitScaled(piece, px, py, SHAPE_width(piece), SHAPE_height(piece));
            DRAW_resetTarget();
        }
    }
    DRAW_resetTarget();
}

void PORTRATEX_create() {
    PORTRATEX_destroy();
    gFaces.made = true;
}

// Drops faces and files and marks each entry for composing again. The pages stay, because models
// may still be showing them.
void PORTRATEX_purge() {
    for (Entry& e : gFaces.entries) {
        dropEntry(e);
        e.state = FACE_EMPTY;
        e.dirty = true;
    }
}

void PORTRATEX_destroy() {
    // The purge and the page release must come before each entry is reset, which would otherwise
    // lose the only pointers to the face and page.
    PORTRATEX_purge();
    for (Entry& e : gFaces.entries) {
        releasePage(e);
        e = Entry{};
    }
    gFaces.made = false;
}

void PORTRATEX_markDirty(int index) {
    if (index >= 0 && index < kWVPersonCount) gFaces.entries[index].dirty = true;
}

bool PORTRATEX_isDirty(int index) {
    return index >= 0 && index < kWVPersonCount && gFaces.entries[index].dirty;
}

namespace face_textures_detail {
// Asks for the ten files of entry i; a file that cannot be asked for arrives missing at once.
// The requests made.
int requestEntry(int i, const WVPlayer& r) {
    const SGSMFileSource* source = SGSM_getFileSource();
    Entry& e = gFaces.entries[i];
    dropEntry(e);
    // Set before any request, because PORTRATEX_onFile ignores files unless the entry is loading,
    // and files that cannot be asked for are reported inside the loop.
    e.state = FACE_LOADING;
    faceChoices(r, e.choices);
    int made = 0;
    for (int f = 0; f < kFiles; ++f) {
        gFaceTickets[i][f] = {i, f - 1};
        char name[64];
        const bool named = PORTRATEX_fileName(r, f - 1, name, sizeof name);
        const bool asked =
            named && source && source->request &&
            source->request("Effects", name, 256, &onFaceFile, &gFaceTickets[i][f]) != 0;
        if (asked)
            ++made;
        else
            PORTRATEX_onFile(i, f - 1, nullptr, 0);
    }
    return made;
}
} // namespace face_textures_detail

int PORTRATEX_requestAll() {
    if (!gFaces.made) return 0;
    int made = 0;
    for (int i = 0; i < kWVPersonCount; ++i) {
        const WVPlayer& r = gWVWorld.player[i];
        const Entry& e = gFaces.entries[i];
        // An entry already loading is passed over: a second set of requests would mix its arrivals
        // into the same count.
        if (!r.bPortraFace || !e.dirty || e.state == FACE_LOADING) continue;
        made += requestEntry(i, r);
    }
    return made;
}

// True means the files were asked for, not that the face is ready; the entry's state tells that.
bool PORTRATEX_reloadOne(const WVPlayer& record, int index) {
    if (!gFaces.made || index < 0 || index >= kWVPersonCount || !record.bPortraFace) return false;
    Entry& e = gFaces.entries[index];
    int32_t choices[kFaceChoiceWords];
    faceChoices(record, choices);
    // Catches another person placed under this index without a call to PORTRATEX_markDirty.
    if (!std::equal(choices, choices + kFaceChoiceWords, e.choices)) e.dirty = true;
    if (!e.dirty || e.state == FACE_LOADING) return false;
    using System::AsynchLoader;
    // With the asynchronous loader the files are loaded here and now, with pools of their own
    // when the loader has none; another file source delivers them as it does.
    const bool loader = SGSM_fileSourceIsLoader();
    const bool ownPools = loader && AsynchLoader::GetState() != AsynchLoader::STATE_READY;
    if (ownPools && !AsynchLoader::CreateRequestPools(2 * kFiles)) {
        PRINT_channel(PRINT_CHANNEL_ALERT,
                      "PORTRATEX - no request pools for face %d: it keeps the face it had.\n",
                      index);
        return false;
    }
    requestEntry(index, record);
    if (loader) AsynchLoader::LoadAll(nullptr, 1);
    if (ownPools) AsynchLoader::ReleaseRequestPools();
    return true;
}

void PORTRATEX_onFile(int index, int piece, const void* data, size_t size) {
    if (!gFaces.made || index < 0 || index >= kWVPersonCount || piece < FACE_BASE ||
        piece >= kFacePieces)
        return;
    Entry& e = gFaces.entries[index];
    if (e.state != FACE_LOADING) return;
    std::vector<uint8_t>& slot = e.files[piece + 1];
    if (data && size > 0)
        slot.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    else if (piece == FACE_BASE)
        e.baseMissing = true;
    // Missing files count too, or the face would wait for ever. The last arrival composes with the
    // world's record as it stands then, so shade and age strength come from there.
    if (++e.arrived == kFiles) composeEntry(e, gWVWorld.player[index]);
}

// Does the whole job in one call, without the file source or the loading state. The bytes are
// copied, so the archive is not needed afterwards. Without a base face the result is false.
bool PORTRATEX_composeFromArchive(int index, const WVPlayer& record, const void* archive,
                                  size_t size) {
    if (index < 0 || index >= kWVPersonCount || !archive || size == 0 || size > 0xFFFFFFFFu)
        return false;
    Entry& e = gFaces.entries[index];
    dropEntry(e);
    faceChoices(record, e.choices);
    for (int f = 0; f < kFiles; ++f) {
        char name[64];
        uint32_t offset = 0, length = 0;
        const bool found = PORTRATEX_fileName(record, f - 1, name, sizeof name) &&
                           BIGFILE_archivelookup(archive, uint32_t(size), name, &offset, &length) &&
                           length > 0;
        if (found) {
            const auto* bytes = static_cast<const uint8_t*>(archive) + offset;
            e.files[f].assign(bytes, bytes + length);
        } else if (f == 0) {
            e.baseMissing = true;
        }
    }
    composeEntry(e, record);
    return e.state == FACE_READY;
}

FaceEntryState PORTRATEX_state(int index) {
    return index >= 0 && index < kWVPersonCount ? gFaces.entries[index].state : FACE_EMPTY;
}

ShapeRecord* PORTRATEX_face(int index) {
    // The manager keeps ownership: the shape is freed when the entry is requested again or purged.
    return PORTRATEX_state(index) == FACE_READY ? gFaces.entries[index].face : nullptr;
}

bool PORTRATEX_apply(SGRObject* model, const WVPlayer& record, int index) {
    ShapeRecord* face = PORTRATEX_face(index);
    if (!model || !record.bPortraFace || !face) return false;
    Entry& e = gFaces.entries[index];
    TexturePage* shown = e.page;
    // A page of the right size is repainted in place. Another size needs a new page, and the old
    // one is kept until the model has been switched over.
    const bool fits = shown && shown->shape && SHAPE_width(shown->shape) == SHAPE_width(face) &&
                      SHAPE_height(shown->shape) == SHAPE_height(face);
    TexturePage* page = fits ? shown
                             : SGSM_createFontPage(nullptr, SHAPE_width(face), SHAPE_height(face),
                                                   0xFFFFFFu, SHAPE_8888, 0,
                                                   0x706C7220u); // owner 'plr '
    if (!fits || e.onPage != e.composed) {
        if (!page || !page->shape || !DRAW_setTarget(page->shape)) {
            if (page && page != shown) SGSM_releaseTexturePage(page);
            return false;
        }
        DRAW_blit(face, 0, 0);
        DRAW_resetTarget();
        page->pageId = kFacePageId;
        e.onPage = e.composed;
        if (fits) {
            // The models' textures of the page are made again from its new pixels.
            SGSM_detachAllTextures();
            SGSM_rebindAllTextures();
        }
    }
    // Runs even when the page was already up to date, so a model that does not show it yet gets
    // the face too.
    SGR_replaceTexture(model, kFacePageId, page);
    if (!fits) {
        // The model has let go of the old page: it can go now.
        if (shown) SGSM_releaseTexturePage(shown);
        // Stored only after the copy has succeeded, so a failed call leaves the entry with its old
        // page.
        e.page = page;
    }
    return true;
}
