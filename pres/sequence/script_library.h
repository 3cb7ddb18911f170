// The library of scripted sequences ("script.bin") and the evaluator that turns one script's
// decision tree into a flat list of steps (clips, screen transitions and events).
//
// The file is read once; every record and its node stream are checked when the library is built,
// so that expansion and evaluation never meet a node they cannot handle. A damaged file leaves a
// library with no scripts and a message saying what was wrong.
#pragma once
#include <cstddef>
#include <cstdint>

namespace PRES {

// Limits of the format and of the expansion buffer the scripts are unpacked into.
constexpr int kScriptMaxScripts = 256;
constexpr int kScriptBufferBytes = 46080;
constexpr int kScriptDescriptorBytes = 152;
constexpr int kScriptBytesPerRoot = 4;
constexpr int kScriptBytesPerNode = 32;
constexpr int kScriptBytesPerChild = 4;
constexpr int kScriptMaxNodes = (kScriptBufferBytes - kScriptDescriptorBytes) / kScriptBytesPerNode;
constexpr int kScriptMaxSteps = 32;
constexpr int kScriptMaxShuffle = 28;
// Nesting deeper than this is refused: no authored sequence comes near it, and it bounds the walk.
constexpr int kScriptMaxDepth = 64;

// One library entry (one script record of the file).
struct ScriptEntry {
    const uint8_t* record; // the record in the file image
    int identifier;
    int rootCount;
    int recordSize; // node stream length + 12
    int kind;
    int subKind;
    int useCount;
};

// One unpacked node. At most one of event, transition and clip is set for a leaf; a branch has
// its payload and children.
struct ScriptNode {
    const uint8_t* event;      // 8 bytes: kind, a, b, c
    const uint8_t* transition; // 8 bytes: row, value in sixtieths, weight, unused
    const uint8_t* clip;       // 8 bytes: name index, first frame, last frame, weight
    int clipNumber;            // clips numbered in stream order across the script
    const uint8_t* branch;     // 4 bytes: value, child count
    int branchKind;            // 0..14
    ScriptNode** children;
    int childCount;
};

enum ScriptStepType { SCRIPT_STEP_TRANSITION = 0, SCRIPT_STEP_CLIP = 1, SCRIPT_STEP_EVENT = 2 };

// Readers of a step's payload (little-endian 16-bit words).
ScriptStepType SCRIPT_stepType(const ScriptNode* node);
int SCRIPT_word(const uint8_t* payload, int index);
// The node's value in every choice: a clip's or transition's weight, a branch's value, 0 for an
// event.
int SCRIPT_nodeValue(const ScriptNode* node);

// One expanded script and its step list (the list filled by evaluation).
struct ScriptDescriptor {
    int kind;
    int subKind;
    int word2; // the record's word at offset 2, kept as it stands
    ScriptNode** roots;
    int rootCount;
    const ScriptNode* steps[kScriptMaxSteps];
    int stepCount;
    // Steps the evaluation could not keep because the list was full (authoring error, reported).
    int droppedSteps;
};

// What the evaluation knows of the match (filled by the sequence player).
struct ScriptContext {
    int kind = 0;
    int subKind = 0;
    bool night = false;
    int stadium = 0; // the "STADIUM" setting
    bool hasSubject = false;
    int subjectId = 0;         // the subject player's id (signature table)
    int subjectTeam = 0;       // 0 or 1
    int subjectSlotFlag = -1;  // the team sheet's flag for the subject's slot
    float subjectHeadY = 0.0f; // height of the subject's head bone
    bool hasStar = false;
    int starTeam = 0;
    int goals[2] = {0, 0};
    int leadingTeam = -1; // -1 when level
    float intensity[2] = {0.0f, 0.0f};
    float averageIntensity = 0.0f;
    int managerOutfit = 21; // 20 informal, 21 formal, 22 sporty
};

// The signature number of a player id; 0 for every id outside the table.
int SCRIPT_signatureOf(int playerId);

class ScriptLibrary {
  public:
    ScriptLibrary();
    // Builds the table from a file image (kept, not copied). False with a message when the image
    // is damaged; the library then holds no scripts. A null image builds an empty library.
    bool Build(const void* image, size_t size, char* error, size_t errorSize);
    // The number of scripts; 0 while "DISABLE_NIS" is 1.
    int Count() const;
    ScriptEntry* Entry(int index);
    const char* String(int index) const;
    int StringCount() const { return stringCount_; }
    size_t BytesUsed() const { return bytesUsed_; }
    bool Built() const { return built_; }

    // Unpacks a script into the one descriptor (the same entry twice in a row is not unpacked or
    // counted again). Null for an entry not of this library.
    ScriptDescriptor* Expand(ScriptEntry* entry);
    // Fills the descriptor's step list.
    int Evaluate(ScriptDescriptor* descriptor, const ScriptContext& context);

  private:
    ScriptNode* ReadNode(const uint8_t*& cursor, int* clipCounter);
    void EvaluateNode(ScriptDescriptor* d, const ScriptNode* node, const ScriptContext& c);
    void Append(ScriptDescriptor* d, const ScriptNode* node);
    void PickUniform(ScriptDescriptor* d, const ScriptNode* const* candidates, int count,
                     const ScriptContext& c);

    const uint8_t* image_ = nullptr;
    size_t bytesUsed_ = 0;
    int scriptCount_ = 0;
    int stringCount_ = 0;
    bool built_ = false;
    const char* strings_[65536];
    ScriptEntry entries_[kScriptMaxScripts];

    ScriptEntry* expanded_ = nullptr;
    ScriptDescriptor descriptor_;
    ScriptNode* roots_[kScriptMaxNodes];
    ScriptNode nodes_[kScriptMaxNodes];
    ScriptNode* childRefs_[kScriptMaxNodes];
    int nodeCount_ = 0;
    int childRefCount_ = 0;
    const ScriptNode* scratch_[kScriptMaxNodes];
    int scratchTop_ = 0;
};

// The process-wide library: the file image the resident data hands over, and the library built
// from it when the sequence player starts.
void SCRIPTLIB_setSource(const void* image, size_t size);
// Creates and builds the library once; false (with the message logged) when the image is damaged.
bool SCRIPTLIB_makeReady();
void SCRIPTLIB_destroy();
// The library, or null before SCRIPTLIB_makeReady.
ScriptLibrary* SCRIPTLIB_get();
// The message of the last refused image ("" when none).
const char* SCRIPTLIB_lastError();

} // namespace PRES
