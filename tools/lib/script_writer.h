// Writes "script.bin", the library of scripted sequences: per script a decision tree of clips,
// screen transitions and events under branches that choose among them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tools {

struct ScriptNodeDesc {
    enum Type { TRANSITION, CLIP, EVENT, BRANCH } type = EVENT;
    std::string clipName; // CLIP: interned into the string table
    // TRANSITION: row, value in sixtieths, weight; CLIP: first frame, last frame, weight;
    // EVENT: kind, a, b, c; BRANCH: the branch value in [0].
    int v[4] = {0, 0, 0, 0};
    int branchKind = 0; // BRANCH: 0..14
    std::vector<ScriptNodeDesc> children;
};

ScriptNodeDesc scriptClip(const std::string& name, int first, int last, int weight = 1);
ScriptNodeDesc scriptTransition(int row, int sixtieths, int weight = 1);
ScriptNodeDesc scriptEvent(int kind, int a = 0, int b = 0, int c = 0);
ScriptNodeDesc scriptBranch(int kind, int value, std::vector<ScriptNodeDesc> children);

struct ScriptDesc {
    int identifier = 0;
    int word2 = 0;
    int kind = 0;
    int subKind = 0;
    std::vector<ScriptNodeDesc> roots;
};

// The file image; false (with the reason) past the format's limits: 256 scripts, 16-bit counts
// and lengths, branch kinds 0..14.
bool buildScriptBin(const std::vector<ScriptDesc>& scripts, std::vector<uint8_t>* out,
                    std::string* error);

// Text description, one statement per line ("#" starts a comment):
//   script KIND SUBKIND [ID]     a script; its nodes follow, up to "end"
//   clip NAME FIRST LAST [WEIGHT]
//   transition ROW SIXTIETHS [WEIGHT]
//   event KIND [A [B [C]]]
//   branch KIND VALUE {         a branch; its children follow, up to "}"
bool parseScriptText(const std::string& text, std::vector<ScriptDesc>* out, std::string* error);

} // namespace Tools
