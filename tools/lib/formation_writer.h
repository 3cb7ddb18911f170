// Writes the formation archive "formdata.big": the index "formindex.kpr" and one record per
// formation, made from a text description of each shape's slots (role code and home position).
//
// Text description, one statement per line ("#" starts a comment):
//   shape NAME            the slots that follow ("ROLE X Z", X and Z in -1..1 of the half width and
//                         half length, for a side defending the goal at -Z) make NAME with the
//                         defensive, normal and attacking variants (NAMED, NAMEN, NAMEA)
//   wing DIGIT SHAPE      the wing-play shapes "Win_<DIGIT>" D, N, A: SHAPE's slots spread wider
//   reduced SHAPE R1 .. R4  SHAPE with one to four players fewer ("SHAPEM1".."SHAPEM4"): each step
//                         leaves out the next listed role
//   small NAME            the slots that follow make the reduced shape "NAMEN" of that many
//                         outfield players
//   list NAME ...         the names of the game database's formation list, in order
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct FormationSlotDesc {
    int role = 0;
    float x = 0.0f;
    float z = 0.0f;
};

struct FormationDesc {
    std::string recordName; // "4_4_2N", the archive member is this name and ".frm"
    std::string indexName;  // "4_4_2"
    std::string oneFewer;   // name of the shape with one player fewer ("" for none)
    int variant = 1;        // 0 defensive, 1 normal, 2 attacking, 3 reduced
    int key = 0;
    float push = 0.0f;   // how far the variant stands up the pitch (fraction of the half length)
    float spread = 1.0f; // width factor
    std::vector<FormationSlotDesc> slots;
};

struct FormationSet {
    std::vector<FormationDesc> formations;
    std::vector<std::string> list; // database formation list
};

// Parses the text; false with a message naming the line on a fault.
bool parseFormationText(const std::string& text, FormationSet* out, std::string* error);
// One record (1318 bytes) for a pitch of the given size.
std::vector<uint8_t> buildFormationRecord(const FormationDesc& desc, float width, float length);
// The index of the formations in order.
std::vector<uint8_t> buildFormationIndex(const std::vector<FormationDesc>& formations);
// The whole archive.
bool buildFormationArchive(const FormationSet& set, float width, float length,
                           std::vector<uint8_t>* out, std::string* error);
// Reads and parses "<sourceFolder>/formations/formations.txt".
bool loadFormationSet(const char* sourceFolder, FormationSet* out, std::string* error);

} // namespace Tools
