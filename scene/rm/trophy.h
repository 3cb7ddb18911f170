// The trophy: stands where the ball is (the ball hidden) while it is presented, or is held up
// between two bones of the figure a scripted sequence has carry the ball. Shown and hidden by
// match event 27, kind 8.
#pragma once
#include "platform/math_types.h"

struct SGRObject;

// The carrier of a scripted sequence's ball track: the world positions of its bones 17 and 11
// (with the local offset (2, 0, 0)) and bone 17's third axis. The sequence player installs the
// query; false when no sequence has a carrying figure.
using TrophyCarrierQuery = bool (*)(Vector3* bone17, Vector3* bone17Axis, Vector3* bone11);
void RMTROPHY_setCarrierQuery(TrophyCarrierQuery query);

void RMTROPHY_init(SGRObject* node, void* user);
void RMTROPHY_render(SGRObject* node, void* user);
void RMTROPHY_onTrophyEvent(int id, const void* payload);
// The turning angle in degrees (0 while hidden).
int RMTROPHY_angle();

// The transform of a trophy held between two bones (exposed for tests).
Matrix44 RMTROPHY_carriedTransform(const Vector3& a, const Vector3& k, const Vector3& b);
// The transform of a trophy standing at the ball's place, turned by `degrees` about y.
Matrix44 RMTROPHY_standingTransform(const Vector3& ball, int degrees);
