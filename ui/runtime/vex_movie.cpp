/*
 * Loads a movie image for the player, answers lookups in it, runs its frame actions and puts its
 * bytes back at the end. Load has the image walked first and keeps the gathered layout, through
 * which the lookups read records straight from the image. Link has to follow before imported slots
 * yield characters; those stay in the source movie, whose entry is held meanwhile. Action lists
 * run on the shared interpreter, whose current image is swapped for the length of each run. Unload
 * undoes Load's writes and also cleans up when an action list fails to load.
 */
#include "ui/runtime/vex_movie.h"

#include "gfx/core/cage.h"
#include "ui/interp/vex_interpreter.h"
#include "ui/runtime/vex_movie_registry.h"
#include "ui/values/vex_host.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {
uint32_t MvWord(const uint8_t* base, size_t at) {
    uint32_t w;
    std::memcpy(&w, base + at, 4);
    return w;
}

void* MvFail(const char* reason, uint32_t at = 0) {
    VexHost_trace("Vex: movie refused at offset %u: %s\n", at, reason);
    return nullptr;
}
} // namespace

VexMovieDef* VexMovieDef::Load(uint8_t* image, uint32_t imageSize, const uint8_t* table,
                               size_t tableSize, void* hostRecord) {
    using namespace VexMovieRecord;
    if (!image || !table) return static_cast<VexMovieDef*>(MvFail("no image or constant table"));
    if (tableSize < VexConstTable::kHeaderSize)
        return static_cast<VexMovieDef*>(MvFail("constant table shorter than its header"));
    // The items run from their array to the table's end; an action list naming one beyond it is
    // refused when the list is loaded.
    const uint32_t itemArray = MvWord(table, VexConstTable::kItemArrayAt);
    // The bound against the table size comes before the item count is worked out, whose
    // subtraction would otherwise wrap. The items are later read as 32-bit words, so both the
    // offset and the final address must be multiples of 4.
    if (itemArray < VexConstTable::kHeaderSize || itemArray > tableSize || (itemArray & 3) != 0 ||
        (reinterpret_cast<uintptr_t>(table + itemArray) & 3) != 0)
        return static_cast<VexMovieDef*>(MvFail("constant items beyond their table"));
    // An item takes 8 bytes and a partial one at the end is not counted: a table of 100 bytes with
    // items at 32 leaves 68 bytes, which makes 8 items.
    const uint32_t itemCount =
        static_cast<uint32_t>(std::min<size_t>((tableSize - itemArray) / 8, UINT32_MAX));
    // Loading writes cage words into the image.
    if ((reinterpret_cast<uintptr_t>(image) & 3) != 0 || !CAGE_contains(image, imageSize))
        return static_cast<VexMovieDef*>(MvFail("the image is not a loadable cage block"));

    VexImageLayout layout;
    std::string error;
    const uint32_t movie = MvWord(table, VexConstTable::kMovieOffsetAt);
    // The movie offset comes from the table and is unproven until this check passes, so no word of
    // the movie record is read before it.
    if (!VexCheckMovieImage(image, imageSize, movie, &layout, &error))
        return static_cast<VexMovieDef*>(MvFail(error.c_str(), movie));
    // The player counts time in milliseconds: a period past an hour is damage, and would overflow.
    if (MvWord(image, movie + kFramePeriodAt) > kMaxFramePeriodMs)
        return static_cast<VexMovieDef*>(MvFail("a frame period of more than an hour", movie));

    // The host's allocator supplies the memory and the object is built in place, so it must end
    // through Unload, which calls the destructor and hands back the same size.
    void* block = VexHost_allocate(sizeof(VexMovieDef));
    if (!block) return static_cast<VexMovieDef*>(MvFail("no memory for the movie"));
    auto* def = new (block) VexMovieDef();
    def->layout_ = std::move(layout);
    def->hostRecord_ = hostRecord;
    def->image_.base = image;
    def->image_.size = imageSize;
    // The image points at a member of the definition itself, so the definition must stay at one
    // address for its whole life.
    def->image_.constants = &def->constants_;
    def->frameCount_ = MvWord(image, movie + kFrameCountAt);
    def->framePeriodMs_ = MvWord(image, movie + kFramePeriodAt);
    def->stageWidth_ = MvWord(image, movie + kStageWidthAt);
    def->stageHeight_ = MvWord(image, movie + kStageHeightAt);
    def->frameFirst_.assign(def->frameCount_ + 1, 0);
    const std::vector<VexImageCommand>& commands = def->layout_.commands;
    // Commands lie in ascending frame order, so one pass finds where each frame starts; frame f
    // owns the range from entry f up to entry f + 1. With three frames and commands in frames 0, 0
    // and 2 the entries become 0, 2, 2, 3, and frame 1 is empty.
    for (uint32_t f = 0, n = 0; f <= def->frameCount_; ++f) {
        while (n < commands.size() && commands[n].frame < f)
            ++n;
        def->frameFirst_[f] = n;
    }
    def->linked_.resize(def->layout_.imports.size());

    VexConstantFile file;
    file.items = reinterpret_cast<const uint32_t*>(table + itemArray);
    file.itemCount = itemCount;
    file.texts = reinterpret_cast<const char*>(table);
    file.textSize = tableSize;
    // The lists in the order the load pass meets them: the constants are numbered in it.
    int counter = 0;
    const std::vector<VexImageList>& lists = def->layout_.lists;
    // The member itself is the loop counter. When a list fails it holds the number of lists loaded
    // before it, which is just how many Unload has to take back.
    for (; def->loadedLists_ < lists.size(); ++def->loadedLists_) {
        if (VexPrepareActionList(def->image_, lists[def->loadedLists_].offset, &file, &counter))
            continue;
        // The lists loaded so far go back, so the image is as it came.
        Unload(def);
        return static_cast<VexMovieDef*>(MvFail("an action list is malformed"));
    }
    def->constantReferences_ = counter;
    def->fileConstantCount_ = def->Word(movie + kConstantCountAt);
    def->SetWord(movie + kConstantCountAt, static_cast<uint32_t>(counter));
    // Each character's back-reference names the movie record.
    const uint32_t back = Ptr32<uint8_t>::toWord(image + movie);
    for (uint32_t i = 0; i < def->layout_.characterCount; ++i)
        if (const uint32_t at = def->Word(def->layout_.characters + 4 * i))
            def->SetWord(at + 4, back);
    // From here on Unload restores the marks and the constant count; a load that failed earlier
    // leaves the flag false, and neither is touched.
    def->backReferences_ = true;
    def->TakeHostObjects();
    return def;
}

uint32_t VexMovieDef::Word(uint32_t at) const {
    return MvWord(image_.base, at);
}

float VexMovieDef::Float(uint32_t at) const {
    float f;
    std::memcpy(&f, image_.base + at, 4);
    return f;
}

void VexMovieDef::SetWord(uint32_t at, uint32_t value) const {
    std::memcpy(image_.base + at, &value, 4);
}

void VexMovieDef::TakeHostObjects() {
    const VexUserFunctions* host = VexHost_table();
    hostObjects_.assign(layout_.characterCount, nullptr);
    for (uint32_t i = 1; i < layout_.characterCount; ++i) {
        const uint32_t at = Word(layout_.characters + 4 * i);
        if (!at || !host) continue;
        const int index = static_cast<int>(i);
        switch (Word(at)) {
        case VEX_CHAR_SHAPE:
            if (host->GetShapeGeometry)
                hostObjects_[i] = host->GetShapeGeometry(hostRecord_, index);
            break;
        case VEX_CHAR_SOUND:
            if (host->GetSound) hostObjects_[i] = host->GetSound(hostRecord_, index);
            break;
        case VEX_CHAR_BITMAP:
            if (host->GetBitmap) hostObjects_[i] = host->GetBitmap(hostRecord_, index);
            break;
        default:
            break;
        }
    }
}

void VexMovieDef::ReleaseHostObjects() {
    const VexUserFunctions* host = VexHost_table();
    for (uint32_t i = 0; i < hostObjects_.size(); ++i) {
        void* object = hostObjects_[i];
        hostObjects_[i] = nullptr;
        if (!object || !host) continue;
        // The type is read from the image again to pick the matching release, so the image must
        // still be readable here. A non-null object proves the slot is filled, as TakeHostObjects
        // skips empty ones.
        switch (Word(Word(layout_.characters + 4 * i))) {
        case VEX_CHAR_SHAPE:
            if (host->ReleaseShapeGeometry) host->ReleaseShapeGeometry(object);
            break;
        case VEX_CHAR_SOUND:
            if (host->ReleaseSound) host->ReleaseSound(object);
            break;
        case VEX_CHAR_BITMAP:
            if (host->ReleaseBitmap) host->ReleaseBitmap(object);
            break;
        default:
            break;
        }
    }
}

VexMovieDef::~VexMovieDef() = default;

void VexMovieDef::Unload(VexMovieDef* movie) {
    if (!movie) return;
    movie->ReleaseHostObjects();
    for (Linked& link : movie->linked_) {
        VexMovieEntry* entry = link.entry;
        link = Linked();
        if (entry) entry->Release();
    }
    if (movie->backReferences_) {
        for (uint32_t i = 0; i < movie->layout_.characterCount; ++i)
            if (const uint32_t at = movie->Word(movie->layout_.characters + 4 * i))
                movie->SetWord(at + 4, kVexUnrelocatedMark);
        movie->SetWord(movie->layout_.movie + VexMovieRecord::kConstantCountAt,
                       movie->fileConstantCount_);
    }
    // Newest first: a list whose bytes another list's load changed gets them back before its
    // own unload reads them.
    int counter = 0;
    for (uint32_t n = movie->loadedLists_; n-- > 0;)
        VexPrepareActionList(movie->image_, movie->layout_.lists[n].offset, nullptr, &counter);
    // The interpreter may still point at the image member of this block, which is about to be
    // freed.
    if (VexActionInterpreter::Get()->Image() == &movie->image_)
        VexActionInterpreter::Get()->SetImage(nullptr);
    movie->~VexMovieDef();
    VexHost_freeSized(movie, sizeof(VexMovieDef));
}

// Labels of all timelines share one list, so the character must match as well as the text. When a
// label occurs twice in a timeline the earlier frame wins, since the list was gathered in frame
// order.
int VexMovieDef::FrameOfLabel(uint32_t character, const char* label) const {
    if (!label) return -1;
    for (const VexImageLabel& l : layout_.labels)
        if (l.character == character && strcasecmp(Text(l.text), label) == 0)
            return static_cast<int>(l.frame);
    return -1;
}

void VexMovieDef::RunFrameActions(VexValue* instance, int frame) const {
    if (frame < 0 || frame >= FrameCount()) return;
    for (uint32_t n = frameFirst_[frame]; n < frameFirst_[frame + 1]; ++n) {
        const VexImageCommand& command = layout_.commands[n];
        if (command.kind == VEX_CMD_INIT_ACTIONS) {
            // Init actions run once while the bytes stay in memory: the mark is not restored.
            if (static_cast<int32_t>(Word(command.record + 4)) == -1) continue;
            // Marked before the list runs, so a list that leads back into this frame does not
            // start itself again.
            SetWord(command.record + 4, 0xFFFFFFFFu);
        }
        RunList(instance, command.list);
    }
}

void VexMovieDef::RunList(VexValue* instance, uint32_t list) const {
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    const VexActionImage* previous = interp->Image();
    interp->SetImage(&image_);
    interp->RunActions(image_.base + list, image_.base + image_.size, instance, -1);
    interp->SetImage(previous);
}

int VexMovieDef::ExportIndex(const char* name) const {
    for (uint32_t at : layout_.exports)
        if (name && std::strcmp(Text(Word(at)), name) == 0) return static_cast<int>(Word(at + 4));
    return -1;
}

void VexMovieDef::RunImportedInitActions(VexValue* instance) const {
    for (size_t k = 0; k < linked_.size(); ++k) {
        const VexMovieDef* source = linked_[k].entry ? linked_[k].entry->Movie() : nullptr;
        // A movie without frames has a single index entry, so reading the entry for frame 1 below
        // would go past the end.
        if (!source || source->frameCount_ == 0) continue;
        const int index = source->ExportIndex(ImportedName(static_cast<int>(k)));
        for (uint32_t n = source->frameFirst_[0]; index >= 0 && n < source->frameFirst_[1]; ++n) {
            const VexImageCommand& command = source->layout_.commands[n];
            if (command.kind != VEX_CMD_INIT_ACTIONS ||
                static_cast<int32_t>(source->Word(command.record + 4)) != index)
                continue;
            // Run through the source, because the list's offset and constants belong to the
            // source's image. The index word is not marked here, so this run does not use the
            // command up for another instance.
            source->RunList(instance, command.list);
            break;
        }
    }
}

VexCharacterRef VexMovieDef::Character(int index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= layout_.characterCount) return {};
    if (const uint32_t at = Word(layout_.characters + 4 * static_cast<uint32_t>(index)))
        return {this, at, index};
    // Reached when the movie's own slot is empty. The image check lets at most one import claim a
    // slot, so the first match is the only one; before Link, or when the source was missing, the
    // reference is empty.
    for (size_t k = 0; k < layout_.imports.size(); ++k)
        if (layout_.imports[k].targetIndex == static_cast<uint32_t>(index))
            return linked_[k].character;
    return {};
}

VexCharacterRef VexMovieDef::CharacterForPlace(int index) const {
    const VexCharacterRef character = Character(index);
    if (!character)
        VexHost_trace("Vex: character %d is not placed: its slot is empty (an import not "
                      "found?)\n",
                      index);
    return character;
}

int VexMovieDef::FindExportNoCase(const char* name, const char** exportName) const {
    for (uint32_t at : layout_.exports) {
        if (name && strcasecmp(Text(Word(at)), name) == 0) {
            if (exportName) *exportName = Text(Word(at));
            return static_cast<int>(Word(at + 4));
        }
    }
    return -1;
}

// Looks at this image's own table alone, so a slot filled by an import gives 0 even after linking.
uint32_t VexMovieDef::CharacterType(int index) const {
    if (index < 0 || static_cast<uint32_t>(index) >= layout_.characterCount) return 0;
    const uint32_t at = Word(layout_.characters + 4 * static_cast<uint32_t>(index));
    return at ? Word(at) : 0;
}

VexCharacterRef VexMovieDef::FindExport(const char* name) const {
    const int index = ExportIndex(name);
    return index >= 0 ? Character(index) : VexCharacterRef();
}

void VexMovieDef::Link(VexMovieEntry* (*findReady)(const char* name)) {
    for (size_t k = 0; k < layout_.imports.size(); ++k) {
        if (linked_[k].entry) continue;
        VexMovieEntry* source = findReady ? findReady(ImportName(static_cast<int>(k))) : nullptr;
        const VexMovieDef* def = source ? source->Movie() : nullptr;
        const VexCharacterRef character =
            def ? def->FindExport(ImportedName(static_cast<int>(k))) : VexCharacterRef();
        if (!character) {
            VexHost_trace("Vex: import %s of movie %s not found\n",
                          ImportedName(static_cast<int>(k)), ImportName(static_cast<int>(k)));
            // The entry from findReady is counted: it is given back here when the export is
            // missing, and otherwise kept in the link until Unload.
            if (source) source->Release();
            continue;
        }
        linked_[k] = {source, character};
    }
    const VexUserFunctions* host = VexHost_table();
    if (!host || !host->BindBitmap) return;
    for (uint32_t i = 1; i < layout_.characterCount; ++i)
        if (const uint32_t at = Word(layout_.characters + 4 * i); at && Word(at) == VEX_CHAR_BITMAP)
            host->BindBitmap(hostRecord_, static_cast<int>(i), hostObjects_[i]);
}

VexCharacterRef VexMovieDef::FindSymbol(const char* name) const {
    if (!name) return {};
    for (uint32_t at : layout_.exports)
        if (strcasecmp(Text(Word(at)), name) == 0) return Character(static_cast<int>(Word(at + 4)));
    // Exports win over imports and ignore case, while an import must match byte for byte: "button"
    // finds an export "Button" but not an import of that name.
    for (size_t k = 0; k < layout_.imports.size(); ++k)
        if (std::strcmp(ImportedName(static_cast<int>(k)), name) == 0)
            return Character(static_cast<int>(layout_.imports[k].targetIndex));
    return {};
}

// Compares resolved characters, not indices, so an imported character that this movie exports
// again is found as well; the first of several names is returned.
const char* VexMovieDef::ExportNameOf(const VexCharacterRef& character) const {
    for (uint32_t at : layout_.exports)
        if (Character(static_cast<int>(Word(at + 4))) == character) return Text(Word(at));
    return nullptr;
}

VexCharacterRef VexMovieDef::FirstFont() const {
    for (uint32_t i = 1; i < layout_.characterCount; ++i)
        if (const uint32_t at = Word(layout_.characters + 4 * i); at && Word(at) == VEX_CHAR_FONT)
            return {this, at, static_cast<int>(i)};
    return {};
}

void* VexMovieDef::HostObject(int index) const {
    // The index counts in this movie, so an import slot gives null; the object of an imported
    // character is kept by its source.
    return index >= 0 && static_cast<size_t>(index) < hostObjects_.size()
               ? hostObjects_[static_cast<size_t>(index)]
               : nullptr;
}
