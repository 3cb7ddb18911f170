// People models built of rigid pieces, one per bone: each named sub-part of a model that carries
// a "Bone::<sub-part name>" entry (a float, the skeleton bone it moves with) follows that bone
// of the person's pose. The model stands in the skeleton's bind pose, enlarged by its
// "BoneScale" entry (a float, model units per skeleton unit; 1 when absent).
#pragma once
#include "platform/math_types.h"

struct SGRObject;

// The body bones a piece may follow (the open-play pose).
constexpr int kBonePartBones = 26;

// Finds the pieces of every model part of person `person`'s model; they are drawn whole until
// a pose arrives.
void RMBONES_bind(int person, SGRObject* model);
// A new pose of the person (bone matrices relative to the person's place, the root carrying his
// facing) moves the pieces, and they stay so until the next; a pose that is not a
// rigid one leaves the model whole. The model is bound again when it or its parts changed.
void RMBONES_pose(int person, SGRObject* model, const Matrix44* pose);
void RMBONES_clear();
// Where the person's model draws bone `bone` of `pose`, in model units (the model's scale of its
// pieces, 1 for a model without them); false, `out` untouched, when the pose is not a rigid one.
bool RMBONES_modelPoint(int person, const Matrix44* pose, int bone, float out[3]);

// The person's transform becomes his place (its last row) turned the way the pose's root is
// turned, so that the model, whose pieces follow the pose relative to its root, faces and leans
// as the pose does, its root where the pose puts it: the pose is taken relative to the place
// (the root's bind place over it, unless the body has fallen, dived or jumped away from it).
// False, the transform untouched, when the pose's root is not a rotation.
bool RMBONES_turnTransform(int person, const Matrix44* pose, Matrix44* transform);

// The matrix that carries a piece of the bind-pose model (scaled by `scale`) to where bone
// `bone` of `pose` puts it, relative to the pose's root: the bind pose gives the identity, and
// the root's own place and turn are left to the person's transform. False for a bone out of
// range or a pose whose root cannot be inverted.
bool RMBONES_pieceMatrix(const Matrix44* pose, int bone, float scale, Matrix44* out);
