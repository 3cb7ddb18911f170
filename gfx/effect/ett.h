// Effect objects: the techniques and passes of a render method's compiled effect description,
// checked against the device, with the first working technique chosen for every slot.
#pragma once
#include <cstdint>

namespace QVGL {
struct GeoPrimState;
struct VertexShaderRecord;
struct PixelShaderRecord;
} // namespace QVGL

// One state assignment: {first operand, second operand, kind, object}.
struct ETTAssignment {
    uint32_t first;
    uint32_t second;
    uint32_t kind;
    void* object; // shader record (6, 7, 8) or the texture-stage block in place (4)
};

struct ETTPass {
    uint32_t count;
    ETTAssignment* assignments;
    void Destroy();
};

struct ETTTechnique {
    uint32_t count;
    ETTAssignment* assignments;
    uint32_t passCount;
    ETTPass* passes;
    uint32_t slot;
    void Destroy();
};

class ETTObject {
  public:
    // An effect from a description (through the library's allocation hook); null when out of
    // memory or the description is malformed.
    static ETTObject* Construct(const uint32_t* description);
    // The words a description uses when it lies whole within `available` words and its counts
    // are within the limits Construct keeps; 0 for one that does not.
    static uint32_t DescriptionWords(const uint32_t* description, uint32_t available);
    // Releases every shader and array and frees the object.
    static void Destroy(ETTObject* effect);

    void SelectTechniques(uint32_t firstSlot);
    int32_t GetSelectedIndex(uint32_t slot) const;
    uint32_t SlotCount() const { return slotCount_; }
    uint32_t TechniqueCount() const { return techniqueCount_; }
    bool TechniqueValid(uint32_t index) const;
    // The current slot's technique: applies its assignments, gives its pass count (0 when the
    // slot has no technique). Stage-texture assignments bind the TARs of the runner's eight
    // stage-texture slots.
    void BeginTechnique(uint32_t* passes, QVGL::GeoPrimState* state,
                        const void* const* stageTextures);
    void ApplyPass(uint32_t pass, QVGL::GeoPrimState* state, const void* const* stageTextures);

    uint32_t currentSlot = 0;

  private:
    bool parse(const uint32_t* description);
    void release();
    bool checkTechnique(ETTTechnique& technique);

    uint32_t* declaration_ = nullptr;
    uint32_t declarationLength_ = 0;
    uint32_t techniqueCount_ = 0;
    uint8_t* techniqueValid_ = nullptr;
    ETTTechnique* techniques_ = nullptr;
    ETTTechnique** selected_ = nullptr;
    int32_t* selectedIndex_ = nullptr;
    uint32_t slotCount_ = 0;
};

// The capability copy every effect checks against is taken when the first effect is made;
// tests forget it so that a new adapter is read.
void ETT_ForgetCaps();
