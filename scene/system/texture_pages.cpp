/*
 * Builds the texture pages a group of shapes draws from, shares equal pages between groups, and
 * keeps the pool memory under them packed. Shapes are gathered from texture files by the layout
 * text they carry, converted where the device needs it, and then used in place, copied whole, or
 * blitted into an atlas. Pages and groups live in fixed tables, and a reference count on the page
 * tells how many groups hold it. Releasing a pool page moves the pages above it down, so device
 * textures are detached before the move and models rebound after it. Shape and texture pointers
 * taken from a page therefore hold only until the next release, swap or full clear.
 */
#include "scene/system/texture_pages.h"

#include "gfx/device/device_layer.h"
#include "gfx/texture/tar.h"
#include "image/shape.h"
#include "image/shape_convert.h"
#include "image/shape_dxt.h"
#include "image/shape_half.h"
#include "scene/sgr/sgr.h"
#include "scene/system/draw_arrays.h"
#include "scene/system/immediate_batch.h"
#include "scene/system/sgsm_system.h"
#include "scene/transitions/screen_grab.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Groups and model references point straight into this table, so a record must keep its slot for
// as long as it is in use; only the shape it points to may move.
TexturePage gPages[kTexturePageSlots];
TextureGroup gGroups[kTextureGroupSlots];
int gPagesInUse = 0;
// Also the index of the next group to hand out. Groups are not given back one by one; only
// SGSM_freeAllTexturePages sets this to 0 again.
int gGroupsMade = 0;
SGSMTextureHook gDetachModels = nullptr;
SGSMTextureHook gRebindModels = nullptr;
// Holds the latest message alone, cut to 255 characters; each trace overwrites it.
char gLastMessage[256] = {};

// Pool shapes carry a metal bin for the device texture the library keeps with them.
constexpr int kPoolMetalBin = 64;

__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(gLastMessage, sizeof gLastMessage, format, args);
    va_end(args);
    std::fputs(gLastMessage, stderr);
}

// Takes the first slot not in use and clears it, so nothing of an earlier page remains. The caller
// becomes the one holder (count 1) and must set the shape; poolOwned starts as 1 and makePage
// clears it for pages used in place.
TexturePage* allocPage(uint32_t pageId, uint32_t owner) {
    for (TexturePage& p : gPages) {
        if (p.inUse) continue;
        p = TexturePage{};
        p.inUse = 1;
        p.referenceCount = 1;
        p.poolOwned = 1;
        p.pageId = pageId;
        p.owner = owner;
        ++gPagesInUse;
        return &p;
    }
    trace("error: no free texture page for '%c%c%c%c'\n", char(pageId >> 24), char(pageId >> 16),
          char(pageId >> 8), char(pageId));
    return nullptr;
}

// Clears the pointer after giving the texture up, which makes a second call harmless and lets
// SGSM_getPageTexture create a new one from the shape later.
void releaseTexture(TexturePage& page) {
    if (!page.texture) return;
    page.texture->Release();
    QVGL::Free(page.texture, sizeof(QVGL::TAR));
    page.texture = nullptr;
}

// Bits per pixel and palette bits of a pool shape's pixel type; 0 bits for an unknown type.
void typeLayout(int type, int* bits, int* paletteBits) {
    *paletteBits = 0;
    // Only the storage size matters here: types that share a size still differ in their channels,
    // which is why SGSM_allocPoolShape sets the exact type after SHAPE_init.
    switch (type) {
    case 3:
    case 19:
    case 20:
    case 109:
    case 120:
    case 126:
        *bits = 16;
        break;
    case 100:
        *bits = 8;
        break;
    case 121:
        *bits = 4;
        *paletteBits = 32;
        break;
    case 123:
        *bits = 8;
        *paletteBits = 32;
        break;
    case 125:
        *bits = 32;
        break;
    default:
        *bits = 0;
        break;
    }
}

// Memory for a shape of size bytes whose pixels (behind the 16-byte header) start on a
// 128-byte boundary.
void* poolTake(size_t size) {
    // The pool counts in 32 bits, so a larger size must be refused before the cast below would cut
    // it short.
    if (size == 0 || size > 0xFFFFFFFFu) return nullptr;
    return SGSM_texturePoolAlloc(uint32_t(size), 128, 16);
}

// Converted shapes of pages used in place, kept for as long as the pages may be.
struct CachedConversion {
    // Both parts make the key: shapes of the same name may sit on different pages.
    uint32_t name, pageId;
    // Owned by the cache. In-place pages point at it directly, so it may be freed only when no
    // page uses it any more.
    ShapeRecord* shape;
};
constexpr int kConversionCacheSize = 64;
CachedConversion gCache[kConversionCacheSize];
int gCached = 0;

ShapeRecord* cached(uint32_t name, uint32_t pageId) {
    for (int i = 0; i < gCached; ++i)
        if (gCache[i].name == name && gCache[i].pageId == pageId) return gCache[i].shape;
    return nullptr;
}

void freeCache() {
    for (int i = 0; i < gCached; ++i)
        SHAPE_free(gCache[i].shape);
    gCached = 0;
}

// The member's shape in the form the device takes: DXT decoded (to 1555) where the device lacks
// the kind, halved under half-size textures, 8888 made 4444 where the device lacks 8888.
// Copied pages keep their conversions in temporaries (freed after the build); pages used in
// place keep them in the cache. A conversion that fails leaves the shape as it was.
ShapeRecord* convertMember(ShapeRecord* shape, uint32_t name, const TextureLayout& layout,
                           std::vector<ShapeRecord*>* temporaries) {
    // The steps run in order, each on the result of the one before: decode, halve, then narrow. A
    // shape decoded to 1555 is no longer 8888, so the last step passes it by and a member gets at
    // most one cached conversion.
    const SGSMTextureConversions& conv = SGSM_getTextureConversions();
    const bool inPlace = layout.mode == 2;
    // Takes ownership of a newly made shape and decides its lifetime. A null return means the
    // caller must carry on with the shape it had.
    auto keep = [&](ShapeRecord* made) -> ShapeRecord* {
        if (!made) return nullptr;
        if (!inPlace) {
            temporaries->push_back(made);
        } else if (!cached(name, layout.pageId) && gCached < kConversionCacheSize) {
            gCache[gCached++] = CachedConversion{name, layout.pageId, made};
        } else {
            // No room to keep it for the page's life: use the shape as it is.
            SHAPE_free(made);
            return nullptr;
        }
        return made;
    };
    // The low seven bits are the pixel type; the top bit is masked off before each comparison.
    const int type = SHAPE_type(shape) & 0x7F;
    if ((type == SHAPE_DXT1 && conv.convertDxt1) || (type == SHAPE_DXT3 && conv.convertDxt3) ||
        (type == SHAPE_DXT5 && conv.convertDxt5)) {
        // A page built again from the same file finds its earlier conversion here, so the shape
        // pointer stays the same and sameMembers can still match on it.
        ShapeRecord* done = inPlace ? cached(name, layout.pageId) : nullptr;
        if (!done) {
            // The unpacked copy is only a step on the way when it is 8888: the 1555 version
            // replaces it and the copy is freed at once. If that conversion fails, plain becomes
            // null and the member stays compressed.
            ShapeRecord* plain = SHAPE_unpackCopy(shape);
            if (plain && (SHAPE_type(plain) & 0x7F) == SHAPE_8888) {
                ShapeRecord* narrow = SHAPE_convertDefault(plain, SHAPE_1555);
                SHAPE_free(plain);
                plain = narrow;
            }
            done = keep(plain);
        }
        if (done) shape = done;
    }
    // In-place pages, DXT1 shapes and shapes without mip levels keep their full size.
    if (SGR_settings().halfSizeTextures && !inPlace && (SHAPE_type(shape) & 0x7F) != SHAPE_DXT1 &&
        SHAPE_mipCount(shape) > 0) {
        if (ShapeRecord* half = keep(SHAPE_halfSize(shape))) shape = half;
    }
    if (conv.convert8888To4444 && (SHAPE_type(shape) & 0x7F) == SHAPE_8888) {
        ShapeRecord* done = inPlace ? cached(name, layout.pageId) : nullptr;
        if (!done) done = keep(SHAPE_convertDefault(shape, SHAPE_4444));
        if (done) shape = done;
    }
    return shape;
}

struct Member {
    uint32_t name;
    uint32_t contentId;
    ShapeRecord* shape;
};

// Compares position by position, so both lists must be in the same order. A content id of 0 says
// nothing about the pixels; such a member matches only when the page uses that very shape record,
// which a page copied into the pool does not.
bool sameMembers(const TexturePage& page, const Member* members, int count) {
    if (int(page.memberCount) != count) return false;
    for (int i = 0; i < count; ++i) {
        if (page.members[i].name != members[i].name) return false;
        if (page.members[i].contentId != members[i].contentId) return false;
        if ((page.members[i].contentId == 0 || members[i].contentId == 0) &&
            page.shape != members[i].shape)
            return false;
    }
    return true;
}

// The page id plays no part in the match: two pages with different ids but equal members share one
// record. Font pages have no members and so are not found here.
TexturePage* findMatching(const Member* members, int count) {
    for (TexturePage& p : gPages)
        if (p.inUse && sameMembers(p, members, count)) return &p;
    return nullptr;
}

// Copies a member's rows into the page at the position its header gives, clipped to the page.
void blitMember(ShapeRecord* page, const ShapeRecord* member) {
    // Rows are copied as raw bytes, so page and member must store pixels in the same number of
    // bits, and at least a whole byte each.
    const int bits = SHAPE_storageBits(SHAPE_getBitsPerPixel(page));
    if (bits < 8 || SHAPE_storageBits(SHAPE_getBitsPerPixel(member)) != bits) {
        trace("warning: texture page member of another pixel size is not blitted\n");
        return;
    }
    const int bpp = bits / 8;
    const uint32_t flags = SHAPE_flags(member);
    // The column is in the low 12 bits and the row in bits 16 to 27: flags of 0x00400080 place the
    // member at x 128, y 64.
    const int x = int(flags & 0xFFF), y = int((flags >> 16) & 0xFFF);
    const int pw = SHAPE_width(page), ph = SHAPE_height(page);
    // A member 64 wide placed at x 224 on a page 256 wide keeps 32 columns; one that starts at or
    // past the edge gives zero or less and is dropped below.
    const int w = std::min(SHAPE_width(member), pw - x);
    const int h = std::min(SHAPE_height(member), ph - y);
    if (w <= 0 || h <= 0) return;
    uint8_t* dst = SHAPE_pixels(page);
    const uint8_t* src = SHAPE_pixels(member);
    // Rows lie back to back without padding, so the pitch is simply width times bytes per pixel.
    // Only the top level is written; the lower ones come from SGSM_buildMipChain.
    const size_t dstPitch = size_t(pw) * size_t(bpp);
    const size_t srcPitch = size_t(SHAPE_width(member)) * size_t(bpp);
    for (int r = 0; r < h; ++r)
        std::memcpy(dst + size_t(y + r) * dstPitch + size_t(x) * size_t(bpp),
                    src + size_t(r) * srcPitch, size_t(w) * size_t(bpp));
}

// A new page for a pass: a pool copy of the first member (mode 1), the first member's shape
// itself (mode 2), else a blank atlas of the pass's size (its members are blitted afterwards).
// The first member that brings a shape (members kept from an old page bring none).
const ShapeRecord* firstShape(const Member* members, int count) {
    for (int i = 0; i < count; ++i)
        if (members[i].shape) return members[i].shape;
    return nullptr;
}

// Gives the page its memory but not its member list, which buildPages fills in. Null comes back
// when no member brings a shape, the pool is full or no page slot is left.
TexturePage* makePage(const TextureLayout& pass, const Member* members, int count, uint32_t owner) {
    const ShapeRecord* first = firstShape(members, count);
    if (!first) return nullptr;
    ShapeRecord* shape = nullptr;
    if (pass.mode == 2) {
        shape = const_cast<ShapeRecord*>(first);
    } else if (pass.mode == 1) {
        shape = SGSM_copyShapeToPool(first);
    } else {
        // The atlas takes its pixel type from the first shape, and blitMember skips members of
        // another pixel size. A mip count of -1 asks for as many levels as the shorter side
        // allows.
        shape = SGSM_allocPoolShape(pass.width, pass.height, SHAPE_type(first) & 0x7F,
                                    pass.mipmapped ? -1 : 0);
    }
    if (!shape) {
        trace("error: texture pool full for page '%c%c%c%c'\n", char(pass.pageId >> 24),
              char(pass.pageId >> 16), char(pass.pageId >> 8), char(pass.pageId));
        return nullptr;
    }
    TexturePage* page = allocPage(pass.pageId, owner);
    if (page) {
        page->shape = shape;
        // An in-place shape is not pool memory, and this flag keeps SGSM_releaseTexturePage from
        // closing a gap in the pool for it.
        page->poolOwned = pass.mode == 2 ? 0 : 1;
    }
    return page;
}

// The page that takes an old page's place on a swap when no page holds the new members. An old
// page no other group holds is reused; one still held is left to its holders and a new page
// made (an atlas starting from the old page's pixels).
TexturePage* remake(TexturePage* old, const TextureLayout& pass, const Member* members, int count,
                    uint32_t owner, bool* blitMembers) {
    // The caller has already taken its own reference off, so a count above 0 here means another
    // group still draws from the old page.
    const bool held = old->referenceCount > 0;
    if (pass.mode == 2) return makePage(pass, members, count, owner);
    if (pass.mode == 1) {
        const ShapeRecord* first = firstShape(members, count);
        if (!first) return nullptr;
        // Pool blocks are packed against each other, so a copy may go over the old block only when
        // it has exactly the same size.
        if (!held && old->poolOwned && old->shape &&
            SHAPE_chainSize(first) == SHAPE_chainSize(old->shape)) {
            // SGSM_getPageTexture makes a texture only when there is none, so the old ones must go
            // before the pixels change; the new pixels are then picked up on the next request.
            SGSM_detachAllTextures();
            std::memcpy(old->shape, first, SHAPE_chainSize(first));
            old->referenceCount = 1;
            SGSM_rebindAllTextures();
            return old;
        }
        // A copy of another size cannot go over the old one in place.
        return makePage(pass, members, count, owner);
    }
    *blitMembers = true;
    // The atlas is kept with its pixels, so members that the new files do not bring stay where
    // they are and only the new ones are blitted over them.
    if (!held && old->poolOwned) {
        old->referenceCount = 1;
        return old;
    }
    TexturePage* page = makePage(pass, members, count, owner);
    // Members carried over from the old page have no shape to blit, so their pixels must come from
    // this copy. It lines up only when both pages have the same size.
    if (page && old->shape && SHAPE_width(old->shape) == SHAPE_width(page->shape) &&
        SHAPE_height(old->shape) == SHAPE_height(page->shape))
        blitMember(page->shape, old->shape);
    return page;
}

// Moves model references from one page record to the other, with the id they keep beside the
// pointer. A null list is allowed.
void repoint(SGSMTextureRefList* refs, TexturePage* from, TexturePage* to) {
    for (int i = 0; refs && i < refs->count; ++i)
        if (refs->refs[i].page == from) {
            refs->refs[i].page = to;
            refs->refs[i].pageId = to->pageId;
        }
}

// Each turn of the outer loop makes one page: it takes the first page id not handled yet and
// gathers every shape with that id from all files. With entries of ids A, B, A, the first turn
// collects both A shapes, the second B, and the third finds nothing and returns.
void buildPages(TextureGroup* group, uint32_t owner, int fileCount, const TexturePageFile* files,
                std::vector<ShapeRecord*>* temporaries, bool swap, SGSMTextureRefList* refs) {
    uint32_t handled[kGroupPages * 4];
    int handledCount = 0;
    for (;;) {
        Member members[kPageMembers];
        int memberCount = 0;
        TextureLayout pass{};
        bool started = false;
        for (int f = 0; f < fileCount; ++f) {
            void* file = files[f].data;
            if (!file) continue;
            const int entries = SHAPE_getFshCount(file);
            for (int e = 0; e < entries; ++e) {
                ShapeRecord* shape = SHAPE_getFshEntry(file, e);
                TextureLayout layout;
                if (!shape || !SGSM_parseTextureLayout(SHAPE_findText(shape), &layout)) continue;
                if (!started) {
                    if (std::find(handled, handled + handledCount, layout.pageId) !=
                        handled + handledCount)
                        continue;
                    // The first shape of a page decides mode, size and mipmapping for the whole
                    // page; the later ones add only their name, content id and pixels.
                    pass = layout;
                    started = true;
                } else if (layout.pageId != pass.pageId) {
                    continue;
                }
                if (memberCount == kPageMembers) {
                    trace("warning: more than %d shapes on texture page; the rest are left out\n",
                          kPageMembers);
                    continue;
                }
                uint32_t name = 0;
                SHAPE_getFshEntryName(file, e, &name);
                // The directory holds the characters in file order; keep the first in the high
                // byte.
                const uint32_t key = SGSM_fourCC(reinterpret_cast<const char*>(&name));
                members[memberCount++] =
                    Member{key, layout.contentId, convertMember(shape, key, layout, temporaries)};
            }
        }
        if (!started || memberCount == 0) return;
        // The id is noted before the page is built, so a page that cannot be made is skipped
        // rather than tried again without end. Once the table is full the loop has to stop, as it
        // could no longer tell handled ids from new ones.
        if (handledCount < int(sizeof handled / sizeof handled[0]))
            handled[handledCount++] = pass.pageId;
        else
            return;

        TexturePage* old = nullptr;
        int oldSlot = -1;
        if (swap) {
            // On a swap the old page is the one in this group with the same id; its slot is
            // remembered so that the new page takes the same index.
            for (uint32_t i = 0; i < group->pageCount; ++i)
                if (group->pages[i] && group->pages[i]->inUse &&
                    group->pages[i]->pageId == pass.pageId) {
                    old = group->pages[i];
                    oldSlot = int(i);
                    break;
                }
            if (!old && pass.mode != 2) {
                trace("\nWARNING: Swap semantics is not completely legal between the old page and "
                      "the new page.\nA new texture will be created to hold shapes from the "
                      "texture being swapped in.\n");
            }
            // Members of the old page that the new files do not replace stay on the page.
            for (uint32_t i = 0; old && pass.mode != 2 && i < old->memberCount; ++i) {
                // Carried-over members get a null shape, which marks their pixels as already on
                // the page. They must be in the list before the match below, since the finished
                // page holds them too.
                bool present = false;
                for (int k = 0; k < memberCount; ++k)
                    present = present || members[k].name == old->members[i].name;
                if (!present && memberCount < kPageMembers)
                    members[memberCount++] =
                        Member{old->members[i].name, old->members[i].contentId, nullptr};
            }
        }
        // Ordering by name, highest first, lets the same set match whatever order the files gave.
        // In-place pages keep file order, because their first member supplies the page's shape.
        if (pass.mode != 2) {
            std::sort(members, members + memberCount,
                      [](const Member& a, const Member& b) { return a.name > b.name; });
        }
        TexturePage* page = findMatching(members, memberCount);
        // Counted before the old page is let go, because the match may be the old page itself: its
        // count then goes 1, 2, 1 and it is not released by mistake.
        if (page) ++page->referenceCount;
        bool blitMembers = false;
        if (old) {
            // The group's hold on the old page ends here, before remake reads the count to see
            // whether others remain.
            --old->referenceCount;
            if (page) {
                repoint(refs, old, page);
                if (old->referenceCount == 0) SGSM_releaseTexturePage(old);
            } else {
                page = remake(old, pass, members, memberCount, owner, &blitMembers);
                if (page != old) {
                    repoint(refs, old, page);
                    if (old->referenceCount == 0) SGSM_releaseTexturePage(old);
                }
            }
            if (!page) continue;
        } else if (!page) {
            page = makePage(pass, members, memberCount, owner);
            if (!page) continue;
            // Only an atlas needs its members blitted; the other two modes already have their
            // pixels from the shape itself.
            blitMembers = pass.mode != 1 && pass.mode != 2;
        }
        if (blitMembers) {
            for (int i = 0; i < memberCount; ++i)
                if (members[i].shape) blitMember(page->shape, members[i].shape);
            // Has to follow all the blits, since the smaller levels are averaged from the finished
            // top level.
            SGSM_buildMipChain(page->shape);
        }
        for (int i = 0; i < memberCount; ++i)
            page->members[i] = TexturePageMember{members[i].name, members[i].contentId};
        page->memberCount = uint32_t(memberCount);
        // Swaps pass an owner of 0, which leaves the owner of a reused or shared page as it was.
        if (owner) page->owner = owner;
        // A replacement keeps the old index, so SGSM_getGroupPage gives the new page for the same
        // number; other pages go to the end.
        if (oldSlot >= 0) {
            group->pages[oldSlot] = page;
        } else if (group->pageCount < kGroupPages) {
            group->pages[group->pageCount++] = page;
        } else {
            trace("warning: group '%s' holds %d pages; page left unattached\n", group->name,
                  kGroupPages);
        }
    }
}

void buildGroupPages(TextureGroup* group, uint32_t owner, int fileCount,
                     const TexturePageFile* files, bool swap, SGSMTextureRefList* refs) {
    // Only files that hold what their offsets promise are followed.
    std::vector<TexturePageFile> usable(files, files + (fileCount > 0 ? fileCount : 0));
    // Works on a copy of the file list, so a damaged file can be dropped by clearing its data
    // pointer without changing the caller's array.
    for (TexturePageFile& f : usable) {
        if (!f.data) {
            // A file of the set that did not arrive: its shapes draw untextured.
            if (f.name && *f.name)
                trace("error: texture file %s is missing or empty; its shapes are left out of "
                      "'%s'\n",
                      f.name, group->name);
            continue;
        }
        char why[160];
        if (SHAPE_checkFsh(f.data, f.size, why, sizeof why)) continue;
        trace("error: texture file %s is damaged (%s); its shapes are left out of '%s'\n",
              f.name && *f.name ? f.name : "(unnamed)", why, group->name);
        f.data = nullptr;
    }
    // Conversions for copied pages are needed only until their pixels are in the pool, so they are
    // freed once all pages of the call are built.
    std::vector<ShapeRecord*> temporaries;
    buildPages(group, owner, int(usable.size()), usable.data(), &temporaries, swap, refs);
    for (ShapeRecord* s : temporaries)
        SHAPE_free(s);
}

// Base 0 lets the text use other notations: "16", "0x10" and "020" all give 16. When no digits are
// found, ok is false and end stays at the start.
uint32_t parseNumber(const char* s, const char** end, bool* ok) {
    char* e = nullptr;
    const unsigned long v = std::strtoul(s, &e, 0);
    *ok = e != s;
    *end = e;
    return uint32_t(v);
}

} // namespace

// The text is a tag, a four-character page id, then mode, mipmapping, width, height and content
// id. "TXLY,ABCD,0,1,256,128,7" gives page ABCD, an atlas of 256 by 128 with mip levels and
// content id 7. The result is written only when the whole text is accepted.
bool SGSM_parseTextureLayout(const char* text, TextureLayout* out) {
    if (!text || std::strncmp(text, "TXLY,", 5) != 0) return false;
    const char* p = text + 5;
    if (std::strlen(p) < 5 || p[4] != ',') return false;
    TextureLayout l{};
    l.pageId = SGSM_fourCC(p);
    p += 5;
    int values[4];
    for (int& v : values) {
        bool ok = false;
        const char* e = nullptr;
        v = int(parseNumber(p, &e, &ok));
        // Each of the four numbers must be followed by a comma; the content id after them may be
        // followed by anything.
        if (!ok || *e != ',') return false;
        p = e + 1;
    }
    bool ok = false;
    const char* e = nullptr;
    l.contentId = parseNumber(p, &e, &ok);
    if (!ok) return false;
    l.mode = values[0];
    l.mipmapped = values[1];
    l.width = values[2];
    l.height = values[3];
    // Unknown modes are treated as an atlas, and this must come before the size check so that they
    // are held to it. The other modes take their size from the shape and ignore these numbers.
    if (l.mode != 0 && l.mode != 1 && l.mode != 2) l.mode = 0;
    if (l.mode == 0 && (l.width <= 0 || l.height <= 0 || l.width > 4096 || l.height > 4096))
        return false;
    *out = l;
    return true;
}

// Returns the group even when no page could be made, so a result that is not null may still have a
// page count of 0. The slot stays taken either way.
TextureGroup* SGSM_createTexturePages(const char* name, uint32_t owner, int fileCount,
                                      const TexturePageFile* files) {
    if (gGroupsMade >= kTextureGroupSlots) {
        trace("error: no free texture group for '%s'\n", name ? name : "");
        return nullptr;
    }
    TextureGroup* group = &gGroups[gGroupsMade++];
    *group = TextureGroup{};
    // At most three characters of the name are kept: "menu" becomes "men".
    if (name) std::strncpy(group->name, name, 3);
    buildGroupPages(group, owner, fileCount, files, false, nullptr);
    if (group->pageCount == 0) trace("ERROR: no texture pages created in '%s'\n", group->name);
    return group;
}

// Pages that the new files do not mention stay in the group untouched. The model list is updated
// for each page that is replaced by another record.
void SGSM_swapTexturePages(TextureGroup* group, int fileCount, const TexturePageFile* files,
                           SGSMTextureRefList* models) {
    if (!group) return;
    buildGroupPages(group, 0, fileCount, files, true, models);
}

TexturePage* SGSM_findPageById(TextureGroup* group, uint32_t pageId) {
    if (!group) return nullptr;
    for (uint32_t i = 0; i < group->pageCount; ++i)
        if (group->pages[i] && group->pages[i]->pageId == pageId) return group->pages[i];
    return nullptr;
}

TexturePage* SGSM_getGroupPage(TextureGroup* group, int index) {
    if (!group || index < 0 || uint32_t(index) >= group->pageCount) return nullptr;
    return group->pages[index];
}

// The shape may move when another pool page is released, so ask again after that instead of
// keeping the pointer.
ShapeRecord* UTIL_getFirstField(TexturePage* page) {
    return page ? page->shape : nullptr;
}

void SGSM_getPageShapeSize(const TexturePage* page, int* width, int* height) {
    const ShapeRecord* s = page ? page->shape : nullptr;
    if (width) *width = s ? SHAPE_width(s) : 0;
    if (height) *height = s ? SHAPE_height(s) : 0;
}

// Looks the name up in the region table attached to the page's shape. Any output pointer may be
// null, and none is written when the name is not found.
bool SGSM_findShapeRegion(const TexturePage* page, uint32_t name, int* x, int* y, int* width,
                          int* height) {
    const uint32_t* table = page && page->shape ? SHAPE_findRegionTable(page->shape) : nullptr;
    if (table) {
        // The count word before the table holds three per region; each region is six words:
        // key, spare, x, y, width, height.
        uint32_t words = 0;
        std::memcpy(&words, reinterpret_cast<const uint8_t*>(table) - 4, 4);
        // A count word of 12 means 4 regions, so the table behind it runs to 24 words.
        for (uint32_t i = 0; i < words / 3; ++i) {
            const uint32_t* r = table + 6 * i;
            if (SGSM_fourCC(reinterpret_cast<const char*>(r)) != name) continue;
            if (x) *x = int(r[2]);
            if (y) *y = int(r[3]);
            if (width) *width = int(r[4]);
            if (height) *height = int(r[5]);
            return true;
        }
    }
    const char n[5] = {char(name >> 24), char(name >> 16), char(name >> 8), char(name), 0};
    const char p[5] = {page ? char(page->pageId >> 24) : '?', page ? char(page->pageId >> 16) : '?',
                       page ? char(page->pageId >> 8) : '?', page ? char(page->pageId) : '?', 0};
    trace("warning: couldn't find shape '%s' in texture '%s'\n", n, p);
    return false;
}

// Creates the device texture on first use and keeps it on the page. Detaching releases it, so do
// not hold the pointer over a call that may detach textures.
QVGL::TAR* SGSM_getPageTexture(TexturePage* page) {
    if (!page || !page->shape) return nullptr;
    if (!page->texture) page->texture = QVGL::TAR::CreateFromShape(page->shape);
    return page->texture;
}

// For the paletted types the palette becomes a ramp: every entry has the same colour and the alpha
// rises with the index, so glyph pixels act as coverage values.
TexturePage* SGSM_createFontPage(TextureGroup* group, int width, int height, uint32_t colour,
                                 int pixelType, int mipLevels, uint32_t owner) {
    ShapeRecord* shape = SGSM_allocPoolShape(width, height, pixelType, mipLevels);
    if (!shape) return nullptr;
    TexturePage* page = allocPage(SGSM_fourCC("font"), owner);
    if (!page) return nullptr;
    page->shape = shape;
    if (pixelType == 121 || pixelType == 123) {
        if (ShapeRecord* palette = SHAPE_findPalette(shape)) {
            // The palette entries start right behind its 16-byte header.
            uint8_t* data = palette->header + 16;
            const int entries = SHAPE_width(palette);
            const int type = SHAPE_type(palette) & 0x7F;
            for (int n = 0; n < entries; ++n) {
                if (type >= 48 && type <= 50) {
                    // Three bits of alpha go into a four-bit field, so it reaches 7 at most. Entry
                    // 40 gives 80 >> 5 = 2, and with colour 0xFF8040 the stored value is 0x2F84.
                    const uint32_t a = 2 * n < 252 ? uint32_t((2 * n) >> 5) & 7 : 7;
                    const uint32_t v = ((colour >> 20) & 15) << 8 | ((colour >> 12) & 15) << 4 |
                                       ((colour >> 4) & 15) | a << 12;
                    SHAPE_wr16(data + 2 * n, v);
                } else {
                    // Alpha is twice the index and jumps to 255 from entry 126 on. Entry 40 with
                    // colour 0xFF8040 becomes 0x50FF8040.
                    const uint32_t a = 2 * n < 252 ? uint32_t(2 * n) : 255;
                    SHAPE_wr32(data + 4 * n, a << 24 | (colour & 0xFFFFFF));
                }
            }
            if (type >= 48 && type <= 50) SHAPE_setType(palette, 50);
        }
    }
    // With no group, or a full one, the page is still returned but the caller is then the only one
    // to know of it.
    if (group && group->pageCount < kGroupPages) group->pages[group->pageCount++] = page;
    return page;
}

TexturePage* SGSM_createFontPage4444(TextureGroup* group, int width, int height, uint32_t colour,
                                     int mipLevels, uint32_t owner) {
    return SGSM_createFontPage(group, width, height, colour, 109, mipLevels, owner);
}

// Drops one reference and frees the page when none would be left. A count of 0 is also accepted,
// since buildPages takes its reference off before calling.
void SGSM_releaseTexturePage(TexturePage* page) {
    if (!page || !page->inUse) return;
    if (page->referenceCount > 1) {
        // Another group still holds it.
        --page->referenceCount;
        return;
    }
    // Cleared first, so the scans below leave this page out when they look for pages that stay.
    page->inUse = 0;
    page->referenceCount = 0;
    --gPagesInUse;
    TexturePool* pool = SGSM_getTexturePool();
    // An in-place page, or any page when there is no pool, leaves no gap to close: only its
    // texture and record go.
    if (!page->shape || !page->poolOwned || !pool) {
        releaseTexture(*page);
        *page = TexturePage{};
        return;
    }
    uint8_t* released = page->shape->header;
    // Becomes the gap to close: the way from this shape to the nearest page shape above it, or 0
    // when it is the topmost. With shapes at pool offsets 112, 1392 and 3952 and the cursor at
    // 9072, releasing the second gives 2560; 5120 bytes move down and the cursor ends at 6512.
    ptrdiff_t distance = 0;
    for (TexturePage& p : gPages) {
        if (!p.inUse || !p.poolOwned || !p.shape) continue;
        const ptrdiff_t d = p.shape->header - released;
        if (d > 0 && (distance == 0 || d < distance)) distance = d;
    }
    // Must come before any memory moves, while the textures still match the addresses they were
    // made from; the rebind at the end then sees the new addresses.
    SGSM_detachAllTextures();
    releaseTexture(*page);
    if (distance == 0) {
        const uint32_t cut = uint32_t(pool->cursor - released);
        // Nothing to move: the cursor simply falls back to the start of the released shape. The
        // used count is held at 0 rather than allowed to wrap below it.
        pool->cursor = released;
        pool->usedBytes -= std::min(pool->usedBytes, cut);
    } else {
        uint8_t* next = released + distance;
        // Source and target may overlap, hence memmove. Shapes start at equal offsets from
        // 128-byte boundaries, so the shift is a multiple of 128 and pixel alignment survives it.
        std::memmove(released, next, size_t(pool->cursor - next));
        pool->cursor -= distance;
        pool->usedBytes -= std::min(pool->usedBytes, uint32_t(distance));
        // The bytes have moved already, and only the pointers are corrected here. Shapes taken
        // from the pool without a page are not known to this loop, so pointers to them would not
        // follow.
        for (TexturePage& p : gPages)
            if (p.inUse && p.poolOwned && p.shape && p.shape->header > released)
                p.shape = reinterpret_cast<ShapeRecord*>(p.shape->header - distance);
    }
    *page = TexturePage{};
    SGSM_rebindAllTextures();
}

// Empties the tables and the pool whatever the reference counts say, so all group, page and shape
// pointers handed out before are void afterwards.
void SGSM_freeAllTexturePages() {
    for (TexturePage& p : gPages) {
        releaseTexture(p);
        p = TexturePage{};
    }
    for (TextureGroup& g : gGroups)
        g = TextureGroup{};
    if (TexturePool* pool = SGSM_getTexturePool()) {
        pool->cursor = pool->base;
        pool->usedBytes = 0;
    }
    gPagesInUse = 0;
    gGroupsMade = 0;
    // Comes after the pages are cleared, because in-place pages may have been using the cached
    // shapes.
    freeCache();
    SGSM_releaseScreenGrab();
}

// Either hook may be null, in which case that step is left out.
void SGSM_setModelTextureHooks(SGSMTextureHook detach, SGSMTextureHook rebind) {
    gDetachModels = detach;
    gRebindModels = rebind;
}

// Models and the other users let go first, the pages' own textures last. Pages keep their shapes,
// so the textures can be made again from them.
void SGSM_detachAllTextures() {
    if (gDetachModels) gDetachModels();
    SGSM_releaseShapeTextureCache();
    SGSM_detachDrawArrayTextures();
    for (TexturePage& p : gPages)
        releaseTexture(p);
}

// Page textures are not rebuilt here; SGSM_getPageTexture makes each one when it is next asked
// for.
void SGSM_rebindAllTextures() {
    if (gRebindModels) gRebindModels();
    SGSM_rebindDrawArrayTextures();
}

ShapeRecord* SGSM_allocPoolShape(int width, int height, int pixelType, int mipLevels) {
    if (width <= 0 || height <= 0) return nullptr;
    // A negative count asks for a chain down to the shorter side: 256 by 64 gives 6 levels below
    // the top one. The count is then limited to 15.
    if (mipLevels < 0) mipLevels = SHAPE_log2(std::min(width, height));
    mipLevels = std::min(mipLevels, 15);
    int bits = 0, paletteBits = 0;
    typeLayout(pixelType, &bits, &paletteBits);
    if (bits == 0) {
        trace("error: unknown shape type '%d'\n", pixelType);
        return nullptr;
    }
    const size_t size =
        SHAPE_calcSize(width, height, bits, paletteBits, mipLevels, 0, kPoolMetalBin);
    void* memory = poolTake(size);
    if (!memory) return nullptr;
    // The pool hands out memory that earlier pages may have used, so it is cleared; atlas areas
    // that no member covers stay zero.
    std::memset(memory, 0, size);
    SHAPE_init(memory, width, height, bits, paletteBits, mipLevels, 0, kPoolMetalBin);
    auto* shape = static_cast<ShapeRecord*>(memory);
    SHAPE_setType(shape, pixelType);
    return shape;
}

// Copies the shape with everything in its chain, byte for byte, so the copy no longer depends on
// the file it came from.
ShapeRecord* SGSM_copyShapeToPool(const ShapeRecord* shape) {
    if (!shape) return nullptr;
    const size_t size = SHAPE_chainSize(shape);
    void* memory = poolTake(size);
    if (!memory) return nullptr;
    std::memcpy(memory, shape, size);
    return static_cast<ShapeRecord*>(memory);
}

namespace {

// One output pixel from the four of its 2x2 block, by pixel type; false for types left alone.
uint32_t average(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int shift, uint32_t mask) {
    // Each channel is shifted down before adding, so the sum cannot spill into a neighbour or out
    // of 32 bits. The result rounds down: 10, 11, 12 and 12 give 45 >> 2 = 11.
    return (((a >> shift & mask) + (b >> shift & mask) + (c >> shift & mask) +
             (d >> shift & mask)) >>
            2)
           << shift;
}

uint32_t filterPixel(int type, const uint32_t p[4]) {
    switch (type) {
    case 3:
    case 126: {
        uint32_t out = 0;
        for (int s : {0, 5, 10})
            out |= average(p[0], p[1], p[2], p[3], s, 31);
        // The top bit is a single flag and cannot be averaged; it stays set only when all four
        // pixels have it.
        if (p[0] & p[1] & p[2] & p[3] & 0x8000) out |= 0x8000;
        return out;
    }
    case 5:
    case 22:
    case 125: {
        uint32_t out = 0;
        for (int s : {0, 8, 16, 24})
            out |= average(p[0], p[1], p[2], p[3], s, 255);
        return out;
    }
    case 109: {
        uint32_t out = 0;
        for (int s : {0, 4, 8, 12})
            out |= average(p[0], p[1], p[2], p[3], s, 15);
        return out;
    }
    case 20:
    case 120:
        // Fields of 5, 6 and 5 bits, starting at bits 0, 5 and 11.
        return average(p[0], p[1], p[2], p[3], 0, 31) | average(p[0], p[1], p[2], p[3], 5, 63) |
               average(p[0], p[1], p[2], p[3], 11, 31);
    case 100:
    case 1:
    case 24:
    case 121:
        // For type 121 this averages palette indexes, which suits palettes that run as a ramp,
        // like the one SGSM_createFontPage fills in.
        return average(p[0], p[1], p[2], p[3], 0, 0xFF);
    case 2:
    case 25:
    case 123:
        // Indexes into a general palette have no useful average, so the upper left pixel of the
        // block is taken.
        return p[0];
    default:
        return 0;
    }
}

} // namespace

void SGSM_buildMipChain(ShapeRecord* shape) {
    if (!shape) return;
    const int mips = SHAPE_mipCount(shape);
    if (mips == 0) return;
    const int type = SHAPE_type(shape) & 0x7F;
    // Must list the same types as filterPixel; a type let through here but unknown there would
    // fill its smaller levels with zeros.
    switch (type) {
    case 3:
    case 126:
    case 5:
    case 22:
    case 125:
    case 109:
    case 20:
    case 120:
    case 100:
    case 1:
    case 24:
    case 121:
        break;
    case 2:
    case 25:
    case 123:
        trace("warning: mipmapping paletted shape, results probably wont be very good\n");
        break;
    default:
        return;
    }
    // Each level is made from the one just written, so the levels must be built from large to
    // small.
    for (int level = 0; level < mips; ++level) {
        const int sw = SHAPE_levelDim(SHAPE_width(shape), level);
        const int sh = SHAPE_levelDim(SHAPE_height(shape), level);
        const int dw = SHAPE_levelDim(SHAPE_width(shape), level + 1);
        const int dh = SHAPE_levelDim(SHAPE_height(shape), level + 1);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                uint32_t p[4];
                // Bit 0 of k picks the column and bit 1 the row of the block. The limits repeat
                // the last column or row when a side is down to 1: from a 4 by 1 level, output
                // pixel 1 reads columns 2 and 3 of row 0 twice.
                for (int k = 0; k < 4; ++k)
                    p[k] = SHAPE_getPixel(shape, std::min(2 * x + (k & 1), sw - 1),
                                          std::min(2 * y + (k >> 1), sh - 1), level);
                SHAPE_setPixel(shape, x, y, level + 1, filterPixel(type, p));
            }
    }
}

// Counts page records, not holders: a page shared by three groups counts once.
int SGSM_pagesInUse() {
    return gPagesInUse;
}
int SGSM_groupsMade() {
    return gGroupsMade;
}
// Points at the shared buffer, so the text changes with the next message; copy it to keep it.
const char* SGSM_lastPageMessage() {
    return gLastMessage;
}
void SGSM_setLastPageMessageForTests(const char* text) {
    std::snprintf(gLastMessage, sizeof gLastMessage, "%s", text ? text : "");
}
