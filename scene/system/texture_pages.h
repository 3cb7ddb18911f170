// Texture pages: the device textures a scene's shape files turn into. Each shape names its page
// in a "TXLY" text ("TXLY,<page id>,<mode>,<mipmapped>,<width>,<height>,<content id>,<spare>"):
// mode 0 blits several shapes into one atlas made in the texture pool, mode 1 copies one shape
// into the pool, mode 2 uses the shape where it lies. Pages are shared between groups that hold
// the same members, counted by reference, and the pool is compacted when a page is released.
#pragma once
#include <cstddef>
#include <cstdint>

struct ShapeRecord;
namespace QVGL {
struct TAR;
}

constexpr int kTexturePageSlots = 300;
constexpr int kTextureGroupSlots = 200;
constexpr int kPageMembers = 32;
constexpr int kGroupPages = 64;

struct TexturePageMember {
    uint32_t name;      // four characters, first in the high byte
    uint32_t contentId;
};

struct TexturePage {
    ShapeRecord* shape;
    uint32_t pageId;
    TexturePageMember members[kPageMembers];
    uint32_t memberCount;
    QVGL::TAR* texture;
    uint32_t referenceCount;
    uint32_t owner;
    uint8_t poolOwned;
    uint8_t inUse;
};

struct TextureGroup {
    TexturePage* pages[kGroupPages];
    uint32_t pageCount;
    char name[4];
};

// A shape file loaded whole: its bytes and their count, and its name for messages. The page
// builder checks it (SHAPE_checkFsh) before using it; a damaged one is left out with a message.
struct TexturePageFile {
    void* data;
    size_t size = 0;
    const char* name = nullptr;
};

// Four characters as one number, first in the high byte.
constexpr uint32_t SGSM_fourCC(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

struct TextureLayout {
    uint32_t pageId;
    int mode;
    int mipmapped;
    int width, height;
    uint32_t contentId;
};
// Reads a "TXLY" line; false when the text is not one (or a field is missing).
bool SGSM_parseTextureLayout(const char* text, TextureLayout* out);

// Null only when every group slot is taken.
TextureGroup* SGSM_createTexturePages(const char* name, uint32_t owner, int fileCount,
                                      const TexturePageFile* files);
// Texture references of models that a swap re-points when their page is replaced.
struct SGSMTextureRef {
    TexturePage* page;
    uint32_t pageId;
};
struct SGSMTextureRefList {
    int count;
    SGSMTextureRef* refs;
};
// Rebuilds the group's pages from new shape files, page by page id: pages no other group holds
// are rebuilt in place, shared ones are left to their holders and replaced in this group.
void SGSM_swapTexturePages(TextureGroup* group, int fileCount, const TexturePageFile* files,
                           SGSMTextureRefList* models);
TexturePage* SGSM_findPageById(TextureGroup* group, uint32_t pageId);
TexturePage* SGSM_getGroupPage(TextureGroup* group, int index);
ShapeRecord* UTIL_getFirstField(TexturePage* page);
void SGSM_getPageShapeSize(const TexturePage* page, int* width, int* height);
// False (outs unchanged, a warning traced) when the page's region table lacks the name.
bool SGSM_findShapeRegion(const TexturePage* page, uint32_t name, int* x, int* y, int* width,
                          int* height);
// The page's device texture, made on first use (null without a device or a shape).
QVGL::TAR* SGSM_getPageTexture(TexturePage* page);
TexturePage* SGSM_createFontPage(TextureGroup* group, int width, int height, uint32_t colour,
                                 int pixelType, int mipLevels, uint32_t owner);
TexturePage* SGSM_createFontPage4444(TextureGroup* group, int width, int height, uint32_t colour,
                                     int mipLevels, uint32_t owner);
void SGSM_releaseTexturePage(TexturePage* page);
void SGSM_freeAllTexturePages();
void SGSM_detachAllTextures();
void SGSM_rebindAllTextures();

ShapeRecord* SGSM_allocPoolShape(int width, int height, int pixelType, int mipLevels);
ShapeRecord* SGSM_copyShapeToPool(const ShapeRecord* shape);
void SGSM_buildMipChain(ShapeRecord* shape);

// Hooks the layers above install so that a pool move reaches their textures (the models).
using SGSMTextureHook = void (*)();
void SGSM_setModelTextureHooks(SGSMTextureHook detach, SGSMTextureHook rebind);

int SGSM_pagesInUse();
int SGSM_groupsMade();
// The last message traced by the texture pages (tests).
const char* SGSM_lastPageMessage();
void SGSM_setLastPageMessageForTests(const char* text);
