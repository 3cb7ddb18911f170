#include "ui/runtime/vex_movie.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/values/vex_host.h"

#include <strings.h>

#include <cstring>
#include <new>

namespace {
uint32_t MvWord(const uint8_t* base, size_t at) {
    uint32_t w;
    std::memcpy(&w, base + at, 4);
    return w;
}

// Bounds-checked reads of the image's records.
class MvReader {
  public:
    MvReader(const uint8_t* base, uint32_t size) : base_(base), size_(size) {}
    // A record of `bytes` bytes at an offset (offset 0 is never a record).
    bool Record(uint32_t offset, uint64_t bytes) const {
        return offset != 0 && (offset & 3) == 0 && offset <= size_ && bytes <= size_ - offset;
    }
    uint32_t Word(uint32_t offset) const { return MvWord(base_, offset); }
    // A NUL-terminated text at an offset.
    const char* Text(uint32_t offset) const {
        if (offset == 0 || offset >= size_) return nullptr;
        const auto* p = base_ + offset;
        return std::memchr(p, 0, size_ - offset) ? reinterpret_cast<const char*>(p) : nullptr;
    }

  private:
    const uint8_t* base_;
    uint32_t size_;
};

void* MvFail(const char* reason, uint32_t at = 0) {
    VexHost_trace("Vex: movie refused at offset %u: %s\n", at, reason);
    return nullptr;
}
} // namespace

VexMovieDef* VexMovieDef::Load(uint8_t* image, uint32_t imageSize, const uint8_t* table,
                               size_t tableSize) {
    using namespace VexMovieRecord;
    if (!image || !table) return static_cast<VexMovieDef*>(MvFail("no image or constant table"));
    if (tableSize < VexConstTable::kHeaderSize ||
        MvWord(table, VexConstTable::kMagicAt) != VexConstTable::kMagic)
        return static_cast<VexMovieDef*>(MvFail("not a constant table"));
    const uint32_t itemCount = MvWord(table, VexConstTable::kItemCountAt);
    const uint32_t itemArray = MvWord(table, VexConstTable::kItemArrayAt);
    if (itemArray < VexConstTable::kHeaderSize || itemArray > tableSize || (itemArray & 3) != 0 ||
        itemCount > (tableSize - itemArray) / 8 ||
        (reinterpret_cast<uintptr_t>(table + itemArray) & 3) != 0)
        return static_cast<VexMovieDef*>(MvFail("constant items beyond their table"));

    const MvReader r(image, imageSize);
    const uint32_t movie = MvWord(table, VexConstTable::kMovieOffsetAt);
    if (!r.Record(movie, kSize) || r.Word(movie) != kType)
        return static_cast<VexMovieDef*>(MvFail("no movie record", movie));
    const uint32_t frameCount = r.Word(movie + kFrameCountAt);
    const uint32_t frames = r.Word(movie + kFramesAt);
    if (frameCount > kMaxFrames || (frameCount > 0 && !r.Record(frames, 8ull * frameCount)))
        return static_cast<VexMovieDef*>(MvFail("frames beyond the image", movie));
    if (r.Word(movie + kFramePeriodAt) > kMaxFramePeriodMs)
        return static_cast<VexMovieDef*>(MvFail("a frame period of more than an hour", movie));
    if (r.Word(movie + kExportCountAt) != 0)
        return static_cast<VexMovieDef*>(MvFail("exports are not played yet", movie));
    const uint32_t importCount = r.Word(movie + kImportCountAt);
    const uint32_t imports = r.Word(movie + kImportsAt);
    if (importCount > kMaxImports ||
        (importCount > 0 && !r.Record(imports, uint64_t(kImportEntrySize) * importCount)))
        return static_cast<VexMovieDef*>(MvFail("imports beyond the image", movie));

    // First pass: every command checked and counted.
    uint32_t listCount = 0, labelCount = 0;
    for (uint32_t f = 0; f < frameCount; ++f) {
        const uint32_t count = r.Word(frames + 8 * f);
        const uint32_t commands = r.Word(frames + 8 * f + 4);
        if (count > 0x10000 || (count > 0 && !r.Record(commands, 4ull * count)))
            return static_cast<VexMovieDef*>(MvFail("frame commands beyond the image", frames));
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t command = r.Word(commands + 4 * c);
            if (!r.Record(command, 8))
                return static_cast<VexMovieDef*>(
                    MvFail("frame command beyond the image", commands));
            const uint32_t kind = r.Word(command);
            const uint32_t operand = r.Word(command + 4);
            if (kind == kFrameActions) {
                if (operand == 0 || operand >= imageSize)
                    return static_cast<VexMovieDef*>(
                        MvFail("action list beyond the image", command));
                ++listCount;
            } else if (kind == kFrameLabel) {
                if (!r.Text(operand))
                    return static_cast<VexMovieDef*>(
                        MvFail("frame label without its text", command));
                ++labelCount;
            } else {
                // Places, sounds and the like need the display list proper.
                return static_cast<VexMovieDef*>(
                    MvFail("frame command of a kind this player does not play", command));
            }
        }
    }
    for (uint32_t k = 0; k < importCount; ++k) {
        const char* name = r.Text(r.Word(imports + kImportEntrySize * k));
        if (!name || !*name)
            return static_cast<VexMovieDef*>(MvFail("import without its movie name", imports));
    }

    void* block = VexHost_allocate(sizeof(VexMovieDef));
    if (!block) return static_cast<VexMovieDef*>(MvFail("no memory for the movie"));
    auto* def = new (block) VexMovieDef();
    def->frameCount_ = frameCount;
    def->importCount_ = importCount;
    if (!def->Allocate(listCount, labelCount)) {
        Unload(def);
        return static_cast<VexMovieDef*>(MvFail("no memory for the movie"));
    }
    def->framePeriodMs_ = r.Word(movie + kFramePeriodAt);
    def->stageWidth_ = r.Word(movie + kStageWidthAt);
    def->stageHeight_ = r.Word(movie + kStageHeightAt);
    // Second pass: the frames' lists and labels.
    uint32_t list = 0, label = 0;
    for (uint32_t f = 0; f < frameCount; ++f) {
        def->frameFirst_[f] = list;
        const uint32_t count = r.Word(frames + 8 * f);
        const uint32_t commands = r.Word(frames + 8 * f + 4);
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t command = r.Word(commands + 4 * c);
            const uint32_t operand = r.Word(command + 4);
            if (r.Word(command) == kFrameActions) {
                for (uint32_t n = 0; n < list; ++n) {
                    if (def->lists_[n] != operand) continue;
                    Unload(def);
                    return static_cast<VexMovieDef*>(
                        MvFail("one action list in two places", command));
                }
                def->lists_[list++] = operand;
            } else {
                def->labels_[label].text = QVStringC(r.Text(operand));
                def->labels_[label++].frame = static_cast<int>(f);
            }
        }
    }
    def->frameFirst_[frameCount] = list;
    for (uint32_t k = 0; k < importCount; ++k)
        def->imports_[k] = QVStringC(r.Text(r.Word(imports + kImportEntrySize * k)));

    def->image_.base = image;
    def->image_.size = imageSize;
    def->image_.constants = &def->constants_;
    VexConstantFile file;
    file.items = reinterpret_cast<const uint32_t*>(table + itemArray);
    file.itemCount = itemCount;
    file.texts = reinterpret_cast<const char*>(table);
    file.textSize = tableSize;
    int counter = 0;
    for (; def->loadedLists_ < def->listCount_; ++def->loadedLists_) {
        if (VexPrepareActionList(def->image_, def->lists_[def->loadedLists_], &file, &counter))
            continue;
        // The lists loaded so far go back, so the image is as it came.
        Unload(def);
        return static_cast<VexMovieDef*>(MvFail("an action list is malformed"));
    }
    return def;
}

bool VexMovieDef::Allocate(uint32_t lists, uint32_t labels) {
    listCount_ = lists;
    frameFirst_ = static_cast<uint32_t*>(VexHost_allocate(sizeof(uint32_t) * (frameCount_ + 1)));
    if (lists) lists_ = static_cast<uint32_t*>(VexHost_allocate(sizeof(uint32_t) * lists));
    if (labels) {
        labels_ = static_cast<Label*>(VexHost_allocate(sizeof(Label) * labels));
        if (labels_) {
            labelCount_ = labels;
            for (uint32_t i = 0; i < labels; ++i)
                new (&labels_[i]) Label{QVStringC(), -1};
        }
    }
    if (importCount_) {
        imports_ = static_cast<QVStringC*>(VexHost_allocate(sizeof(QVStringC) * importCount_));
        if (imports_)
            for (uint32_t i = 0; i < importCount_; ++i)
                new (&imports_[i]) QVStringC();
    }
    const bool ok =
        frameFirst_ && (lists_ || !lists) && (labels_ || !labels) && (imports_ || !importCount_);
    if (!imports_) importCount_ = 0;
    return ok;
}

VexMovieDef::~VexMovieDef() {
    if (frameFirst_) VexHost_freeSized(frameFirst_, sizeof(uint32_t) * (frameCount_ + 1));
    if (lists_) VexHost_freeSized(lists_, sizeof(uint32_t) * listCount_);
    for (uint32_t i = 0; i < labelCount_; ++i)
        labels_[i].~Label();
    if (labels_) VexHost_freeSized(labels_, sizeof(Label) * labelCount_);
    for (uint32_t i = 0; i < importCount_; ++i)
        imports_[i].~QVStringC();
    if (imports_) VexHost_freeSized(imports_, sizeof(QVStringC) * importCount_);
}

void VexMovieDef::Unload(VexMovieDef* movie) {
    if (!movie) return;
    // Newest first: a list whose bytes another list's load changed gets them back before its
    // own unload reads them.
    int counter = 0;
    for (uint32_t n = movie->loadedLists_; n-- > 0;)
        VexPrepareActionList(movie->image_, movie->lists_[n], nullptr, &counter);
    if (VexActionInterpreter::Get()->Image() == &movie->image_)
        VexActionInterpreter::Get()->SetImage(nullptr);
    movie->~VexMovieDef();
    VexHost_freeSized(movie, sizeof(VexMovieDef));
}

int VexMovieDef::FrameOfLabel(const char* label) const {
    if (!label) return -1;
    for (uint32_t i = 0; i < labelCount_; ++i)
        if (strcasecmp(labels_[i].text.c_str(), label) == 0) return labels_[i].frame;
    return -1;
}

void VexMovieDef::RunFrameActions(VexValue* instance, int frame) const {
    if (frame < 0 || frame >= FrameCount()) return;
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    for (uint32_t n = frameFirst_[frame]; n < frameFirst_[frame + 1]; ++n) {
        const VexActionImage* previous = interp->Image();
        interp->SetImage(&image_);
        interp->RunActions(image_.base + lists_[n], image_.base + image_.size, instance, -1);
        interp->SetImage(previous);
    }
}
