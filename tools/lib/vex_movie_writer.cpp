#include "tools/lib/vex_movie_writer.h"

#include "tools/lib/vex_action_asm.h"
#include "ui/runtime/vex_movie.h"

#include <cstring>

namespace {
void MwPut(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    if (out.size() < at + 4) out.resize(at + 4, 0);
    std::memcpy(out.data() + at, &value, 4);
}

// Room for `bytes` bytes at the next 4-byte boundary of the image; their offset.
uint32_t MwReserve(std::vector<uint8_t>& out, size_t bytes) {
    const size_t at = (out.size() + 3) & ~static_cast<size_t>(3);
    out.resize(at + bytes, 0);
    return static_cast<uint32_t>(at);
}

uint32_t MwText(std::vector<uint8_t>& out, const std::string& text) {
    const uint32_t at = MwReserve(out, text.size() + 1);
    std::memcpy(out.data() + at, text.c_str(), text.size() + 1);
    return at;
}
} // namespace

bool VexWriteMovie(const VexMovieSource& source, VexMovieFiles* files, std::string* error) {
    using namespace VexMovieRecord;
    VexAssembledMovie movie;
    std::vector<uint8_t>& img = movie.image;
    img.assign(16, 0); // nothing lies at offset 0
    const uint32_t record = MwReserve(img, kSize);
    const uint32_t characterCount = 1 + static_cast<uint32_t>(source.imports.size());
    const uint32_t characters = MwReserve(img, 4 * characterCount);
    MwPut(img, characters, record);
    const uint32_t frameCount = static_cast<uint32_t>(source.frames.size());
    const uint32_t frames = frameCount ? MwReserve(img, 8 * frameCount) : 0;
    // Each frame: a command array and its records; the action lists are placed last.
    std::vector<uint32_t> actionCommands(frameCount, 0);
    for (uint32_t f = 0; f < frameCount; ++f) {
        const VexMovieFrameSource& frame = source.frames[f];
        const uint32_t count = (frame.label.empty() ? 0 : 1) + (frame.actions.empty() ? 0 : 1);
        const uint32_t array = count ? MwReserve(img, 4 * count) : 0;
        MwPut(img, frames + 8 * f, count);
        MwPut(img, frames + 8 * f + 4, array);
        uint32_t slot = 0;
        if (!frame.label.empty()) {
            const uint32_t command = MwReserve(img, 8);
            const uint32_t text = MwText(img, frame.label);
            MwPut(img, command, kFrameLabel);
            MwPut(img, command + 4, text);
            MwPut(img, array + 4 * slot++, command);
        }
        if (!frame.actions.empty()) {
            const uint32_t command = MwReserve(img, 8);
            MwPut(img, command, kFrameActions);
            MwPut(img, array + 4 * slot++, command);
            actionCommands[f] = command;
        }
    }
    const uint32_t importCount = static_cast<uint32_t>(source.imports.size());
    const uint32_t imports = importCount ? MwReserve(img, kImportEntrySize * importCount) : 0;
    for (uint32_t k = 0; k < importCount; ++k) {
        const uint32_t name = MwText(img, source.imports[k]);
        MwPut(img, imports + kImportEntrySize * k, name);
        MwPut(img, imports + kImportEntrySize * k + 4, name); // the exported name
        MwPut(img, imports + kImportEntrySize * k + 8, 1 + k);
    }
    const uint32_t words[] = {kType,
                              kUnrelocatedMark,
                              frameCount,
                              frames,
                              0,
                              characterCount,
                              characters,
                              source.stageWidth,
                              source.stageHeight,
                              source.framePeriodMs,
                              importCount,
                              imports,
                              0,
                              0,
                              0};
    for (size_t w = 0; w < sizeof words / sizeof words[0]; ++w)
        MwPut(img, record + 4 * w, words[w]);
    for (uint32_t f = 0; f < frameCount; ++f) {
        if (!actionCommands[f]) continue;
        uint32_t list = 0;
        std::string message;
        if (!VexAssembleAppend(source.frames[f].actions, &movie, &list, &message)) {
            if (error) *error = "frame " + std::to_string(f) + ", " + message;
            return false;
        }
        MwPut(img, actionCommands[f] + 4, list);
    }
    img.resize((img.size() + 3) & ~static_cast<size_t>(3), 0);

    // The constant table: header, items, then the texts that string items name.
    std::vector<uint8_t>& table = files->constants;
    table.assign(VexConstTable::kHeaderSize, 0);
    const uint32_t itemCount = static_cast<uint32_t>(movie.items.size() / 2);
    const uint32_t textsAt = static_cast<uint32_t>(VexConstTable::kHeaderSize) + 8 * itemCount;
    MwPut(table, VexConstTable::kMovieOffsetAt, record);
    MwPut(table, VexConstTable::kItemArrayAt, static_cast<uint32_t>(VexConstTable::kHeaderSize));
    for (uint32_t i = 0; i < itemCount; ++i) {
        const uint32_t type = movie.items[2 * i];
        uint32_t value = movie.items[2 * i + 1];
        if (type == 1) value += textsAt; // string items name their text in the table
        MwPut(table, VexConstTable::kHeaderSize + 8 * i, type);
        MwPut(table, VexConstTable::kHeaderSize + 8 * i + 4, value);
    }
    table.insert(table.end(), movie.texts.begin(), movie.texts.end());
    table.resize((table.size() + 3) & ~static_cast<size_t>(3), 0);
    files->image = std::move(img);
    return true;
}
