#include "ui/runtime/vex_movie.h"

#include "ui/interp/vex_interpreter.h"
#include "ui/values/vex_host.h"

#include <strings.h>

#include <cstring>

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
        itemCount > (tableSize - itemArray) / 8)
        return static_cast<VexMovieDef*>(MvFail("constant items beyond their table"));

    const MvReader r(image, imageSize);
    const uint32_t movie = MvWord(table, VexConstTable::kMovieOffsetAt);
    if (!r.Record(movie, kSize) || r.Word(movie) != kType)
        return static_cast<VexMovieDef*>(MvFail("no movie record", movie));
    const uint32_t frameCount = r.Word(movie + kFrameCountAt);
    const uint32_t frames = r.Word(movie + kFramesAt);
    if (frameCount > kMaxFrames || (frameCount > 0 && !r.Record(frames, 8ull * frameCount)))
        return static_cast<VexMovieDef*>(MvFail("frames beyond the image", movie));
    if (r.Word(movie + kExportCountAt) != 0)
        return static_cast<VexMovieDef*>(MvFail("exports are not played yet", movie));

    auto* def = new VexMovieDef();
    def->framePeriodMs_ = r.Word(movie + kFramePeriodAt);
    def->stageWidth_ = r.Word(movie + kStageWidthAt);
    def->stageHeight_ = r.Word(movie + kStageHeightAt);
    def->frames_.resize(frameCount);
    auto fail = [&](const char* reason, uint32_t at) {
        delete def;
        return static_cast<VexMovieDef*>(MvFail(reason, at));
    };
    for (uint32_t f = 0; f < frameCount; ++f) {
        const uint32_t count = r.Word(frames + 8 * f);
        const uint32_t commands = r.Word(frames + 8 * f + 4);
        if (count > 0x10000 || (count > 0 && !r.Record(commands, 4ull * count)))
            return fail("frame commands beyond the image", frames + 8 * f);
        for (uint32_t c = 0; c < count; ++c) {
            const uint32_t command = r.Word(commands + 4 * c);
            if (!r.Record(command, 8)) return fail("frame command beyond the image", commands);
            const uint32_t kind = r.Word(command);
            const uint32_t operand = r.Word(command + 4);
            if (kind == kFrameActions) {
                if (operand == 0 || operand >= imageSize)
                    return fail("action list beyond the image", command);
                for (uint32_t known : def->lists_)
                    if (known == operand) return fail("one action list in two places", command);
                def->frames_[f].push_back(operand);
                def->lists_.push_back(operand);
            } else if (kind == kFrameLabel) {
                const char* label = r.Text(operand);
                if (!label) return fail("frame label without its text", command);
                def->labels_.push_back({label, static_cast<int>(f)});
            } else {
                // Places, sounds and the like need the display list proper.
                return fail("frame command of a kind this player does not play", command);
            }
        }
    }
    const uint32_t importCount = r.Word(movie + kImportCountAt);
    const uint32_t imports = r.Word(movie + kImportsAt);
    if (importCount > kMaxImports ||
        (importCount > 0 && !r.Record(imports, uint64_t(kImportEntrySize) * importCount)))
        return fail("imports beyond the image", movie);
    for (uint32_t k = 0; k < importCount; ++k) {
        const char* name = r.Text(r.Word(imports + kImportEntrySize * k));
        if (!name || !*name) return fail("import without its movie name", imports);
        def->imports_.push_back(name);
    }

    def->image_.base = image;
    def->image_.size = imageSize;
    def->image_.constants = &def->constants_;
    VexConstantFile file;
    file.items = reinterpret_cast<const uint32_t*>(table + itemArray);
    file.itemCount = itemCount;
    file.texts = reinterpret_cast<const char*>(table);
    file.textSize = tableSize;
    if ((reinterpret_cast<uintptr_t>(file.items) & 3) != 0)
        return fail("constant table unaligned", 0);
    int counter = 0;
    for (size_t n = 0; n < def->lists_.size(); ++n) {
        if (VexPrepareActionList(def->image_, def->lists_[n], &file, &counter)) continue;
        // Give back the lists loaded so far, so the image is as it came.
        def->lists_.resize(n);
        Unload(def);
        return static_cast<VexMovieDef*>(MvFail("an action list is malformed", 0));
    }
    return def;
}

void VexMovieDef::Unload(VexMovieDef* movie) {
    if (!movie) return;
    // Newest first: a list whose bytes another list's load changed gets them back before its
    // own unload reads them.
    int counter = 0;
    for (size_t n = movie->lists_.size(); n-- > 0;)
        VexPrepareActionList(movie->image_, movie->lists_[n], nullptr, &counter);
    if (VexActionInterpreter::Get()->Image() == &movie->image_)
        VexActionInterpreter::Get()->SetImage(nullptr);
    delete movie;
}

int VexMovieDef::FrameOfLabel(const char* label) const {
    if (!label) return -1;
    for (const Label& l : labels_)
        if (strcasecmp(l.text.c_str(), label) == 0) return l.frame;
    return -1;
}

void VexMovieDef::RunFrameActions(VexValue* instance, int frame) const {
    if (frame < 0 || frame >= FrameCount()) return;
    VexActionInterpreter* interp = VexActionInterpreter::Get();
    for (uint32_t list : frames_[frame]) {
        const VexActionImage* previous = interp->Image();
        interp->SetImage(&image_);
        interp->RunActions(image_.base + list, image_.base + image_.size, instance, -1);
        interp->SetImage(previous);
    }
}
