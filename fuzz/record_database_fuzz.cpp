// Record databases: the whole-file check, then, for a file that passes it, every table, field
// and row read through the engine (whole in memory and through small pages).
#include "gamedb/db_cached_table.h"
#include "gamedb/db_engine.h"
#include "gamedb/db_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void readAll() {
    const int tables = DB::tableCount();
    for (int t = 0; t < tables; ++t) {
        const DB::FieldName name = DB::tableNameAt(t);
        const DB::Handle table = DB::tableHandle(name.c_str());
        if (table == DB::NO_ROW) continue;
        const DB::Handle desc = DB::tableDescriptorOf(table);
        const int fields = DB::Table::fieldCount(desc);
        const int rows = DB::tableRowCount(table);
        for (int f = 0; f < fields && f < 32; ++f) {
            const DB::FieldName field = DB::Table::fieldName(desc, f);
            const DB::FieldDesc d = DB::Table::getFieldDescByName(desc, field.c_str());
            for (int r = 0; r < rows && r < 64; ++r) {
                const int32_t value = DB::readField(d, DB::rowHandle(table, r));
                if (d.kind == DB::FIELD_STRING) {
                    DB::FieldName text;
                    DB::readStringRecord(value, &text);
                }
            }
        }
        DB::RowRanges ranges = DB::RowRanges::fromTable(table);
        if (DB::Table::keyCount(desc) > 0) ranges.narrow(0, DB::KEY_GE, 1);
        ranges.count();
    }
    DB::tablePosition("players");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(data, data + size);
    char reason[200];
    uint32_t tables = 0;
    if (!DB::validateImage(image.data(), uint32_t(image.size()), reason, sizeof reason, &tables))
        return 0;
    DB::MemoryReader reader(image.data(), uint32_t(image.size()));
    for (uint32_t page : {0u, 256u}) {
        std::vector<uint8_t> buffer(page ? 1024 : image.size() + 1);
        DB::Interface* db = DB::Interface::create(&reader, DB::heapAllocator(), buffer.data(),
                                                  uint32_t(buffer.size()), page ? page : 256);
        if (!db) return 0;
        db->setTableCount(int(tables));
        readAll();
        // Every table again through a cached table (the file's rows copied, then read through
        // the cached handles), as the game keeps its writable tables.
        for (int t = 0; t < DB::tableCount() && t + 1 < DB::Engine::SLOT_COUNT; ++t) {
            DB::CachedTable* cached =
                DB::CachedTable::create(t, DB::tableHandleAt(t), 4, 64, page != 0);
            if (!cached) continue;
            db->engine()->installCachedTable(cached);
            cached->release();
        }
        readAll();
        for (int t = 0; t < DB::tableCount() && t < 8; ++t)
            DB::cachedRowRanges(DB::tableNameAt(t).c_str()).count();
        db->release();
    }
    return 0;
}
