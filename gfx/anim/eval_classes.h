// The evaluate and init functions of the built-in evaluator classes, for the class registry.
#pragma once
#include "gfx/anim/evaluator.h"

namespace QvglAnim {

// Every function declared here is referenced by the kBuiltIns table in evaluator.cpp, which pairs
// each evaluate function with its init or with null.
int EvaluateRootFacing(Evaluator* e);
int EvaluateRootPos(Evaluator* e);
int EvaluateRawAnim(Evaluator* e);
// CheckAnimation can call a class's init with a null evaluator, when the animation changes but its
// type does not.
void InitRawAnim(const EvalPlugin* plugin, Evaluator* e);
int EvaluateSkelDelta(Evaluator* e);
void InitSkelDelta(const EvalPlugin* plugin, Evaluator* e);
int EvaluateUserDelta(Evaluator* e);
int EvaluateUserAttributes(Evaluator* e);
// Paired with EvaluateUserDelta only.
void InitUserDelta(const EvalPlugin* plugin, Evaluator* e);
int EvaluateMorph(Evaluator* e);
void InitMorph(const EvalPlugin* plugin, Evaluator* e);
int EvaluateBonePos(Evaluator* e);
void InitBonePos(const EvalPlugin* plugin, Evaluator* e);
int EvaluateBlendAnims(Evaluator* e);
int EvaluateBlendPoses(Evaluator* e);
int EvaluateIk(Evaluator* e);
int EvaluateEvents(Evaluator* e);
void InitEvents(const EvalPlugin* plugin, Evaluator* e);
int EvaluateSkelMatrices(Evaluator* e);
int EvaluatePoseToMatrices(Evaluator* e);

} // namespace QvglAnim
