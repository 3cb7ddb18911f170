// Evaluator templates made in code (in the cage), for graphs the game builds itself rather than
// loads: one evaluator class, its default contents with the input names, an optional plugin
// table and child templates.
#pragma once
#include "gfx/anim/evaluator.h"

#include <cstdint>

namespace QvglAnim {

struct PluginEntry {
    const char* animationType;
    const EvalPlugin* plugin;
};

struct BuiltTemplate {
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint8_t* defaults = nullptr;
    uint32_t defaultsSize = 0;
    uint32_t instanceSize = 0;
};

// A template of the class with `stateSize` bytes of state after its inputs. 1; -98; -251 for a
// class that is not registered.
int BuildTemplate(const char* className, uint32_t stateSize, const PluginEntry* plugins,
                  int pluginCount, BuiltTemplate* out);
// The same with child evaluators placed after the object; the word at each slot offset (inside
// the object) receives its child's address. The child templates' defaults must outlive it.
int BuildTemplateWithChildren(const char* className, uint32_t stateSize, const PluginEntry* plugins,
                              int pluginCount, const BuiltTemplate* children,
                              const uint16_t* slotOffsets, int childCount, BuiltTemplate* out);
void FreeTemplate(BuiltTemplate* t);

// Instantiates a built template into fresh core memory (aligned 16): null on failure.
Evaluator* NewEvaluator(const BuiltTemplate& t);
// Unbinds, releases and frees an evaluator made by NewEvaluator.
void DeleteEvaluator(Evaluator* e);

} // namespace QvglAnim
