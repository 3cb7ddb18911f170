// Builds record database files: tables of int (key), float, string and packed fields, with the
// perfect-hash name tables that the engine looks names up in. Rows are sorted by their key tuple
// when the file is built; identical strings are stored once.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Tools {

class DbWriter {
  public:
    class Table;

    // One row under construction; values are set by field name (unset fields are 0 / "").
    class Row {
      public:
        Row& set(const char* field, int32_t value);
        Row& setFloat(const char* field, float value);
        Row& setText(const char* field, const char* text);

      private:
        friend class DbWriter;
        friend class Table;
        Table* table_ = nullptr;
        std::vector<int32_t> ints_;
        std::vector<std::string> texts_;
    };

    class Table {
      public:
        // Fields are numbered by kind (ints, floats, strings, packed), each kind in the order
        // added. Int fields are the key fields.
        Table& addInt(const char* name);
        Table& addFloat(const char* name);
        Table& addString(const char* name);
        // A packed field of range [minimum, maximum] (maximum below minimum only for the
        // full-range difference of -1, which files do not use).
        Table& addPacked(const char* name, int32_t minimum, int32_t maximum);
        // Extra bytes at the end of each row (after the packed bits), for row-size tests.
        Table& setRowPadding(int bytes);
        Row& addRow();
        const std::string& name() const { return name_; }
        int rowCount() const { return int(rows_.size()); }
        int fieldIndex(const char* name) const; // -1 when absent

      private:
        friend class DbWriter;
        friend class Row;
        struct Field {
            std::string name;
            int kind; // DB::FieldKind
            int32_t minimum;
            int32_t maximum;
        };
        std::vector<Field> ordered() const;
        std::string name_;
        std::vector<Field> fields_[4];
        std::deque<Row> rows_; // references stay valid as rows are added
        int padding_ = 0;
        std::string error_; // the first bad use (unknown field name), reported by build
    };

    // A new table (or the existing one of that name).
    Table& table(const char* name);
    Table* findTable(const char* name);

    // The file image; false with a message when it cannot be built (too many tables, a name
    // set the hash search cannot place, a file over 64 MiB).
    bool build(std::vector<uint8_t>* image, std::string* error) const;
    // Builds and writes the file (creating its folder).
    bool write(const char* path, std::string* error) const;

    // A minimal perfect hash of a set of names: seeds and slot values such that
    // g[H(name, seed1, m)] + g[H(name, seed2, m)] is the name's index.
    struct PerfectHash {
        uint32_t seed1 = 0;
        uint32_t seed2 = 0;
        std::vector<int32_t> slots;
    };
    static bool buildPerfectHash(const std::vector<std::string>& names, PerfectHash* hash);

  private:
    std::vector<std::unique_ptr<Table>> tables_;
};

} // namespace Tools
