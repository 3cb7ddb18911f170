// Composed faces: a base face chosen by the face variant, overlaid with nine facial pieces
// (mouth, cheeks, nose, forehead, ears, an age layer, brows, facial hair, eyes) chosen by the
// person's morph and face choices, and lightened or darkened by the skin shade. In the match each
// person's ten files are requested and the face composed once all of them are in, whatever order
// they arrive in; a missing base face leaves the person his model's own face, a missing piece is
// left out.
#pragma once
#include <cstddef>
#include <cstdint>

struct ShapeRecord;
struct WVPlayer;

constexpr int kFacePieces = 9;
enum FacePiece : int { FACE_BASE = -1, FACE_AGE = 5, FACE_EYES = 8 };

// (variant mod 3) + 1.
int PORTRATEX_skinClass(int variant);
// The file of a piece (FACE_BASE for the base face); false when the name does not fit.
bool PORTRATEX_fileName(const WVPlayer& record, int piece, char* out, size_t size);
// The age layer's blend percentage.
int PORTRATEX_agePercent(int variant, int ageChoice);
// The lightness change of a skin shade 0..15 for the variant's skin range.
int PORTRATEX_lightness(int variant, int shade);

// Draws the pieces (null: left out) onto the canvas in piece order: the lightness change before
// the eyes, the age layer blended, the others drawn at their own place 102 pixels to the right.
void PORTRATEX_compose(ShapeRecord* canvas, ShapeRecord* const pieces[kFacePieces],
                       const WVPlayer& record);

// Match manager: one entry per person record.
enum FaceEntryState : int { FACE_EMPTY = 0, FACE_LOADING = 1, FACE_READY = 2, FACE_FAILED = 3 };
void PORTRATEX_create();
// Frees every entry's composed face and files (the pages the models show stay until destroy);
// each entry is composed again before it shows.
void PORTRATEX_purge();
void PORTRATEX_destroy();
void PORTRATEX_markDirty(int index);
bool PORTRATEX_isDirty(int index);
// Requests the ten files of every dirty record that wears a composed face; 0 requests made when
// the file source refuses them (the entry fails at once, the model keeps its own face).
int PORTRATEX_requestAll();
// A file of entry `index` arrived: piece FACE_BASE or 0..8, data null when it could not be had.
// The face is composed when the last of the ten is in.
void PORTRATEX_onFile(int index, int piece, const void* data, size_t size);
FaceEntryState PORTRATEX_state(int index);
// A players' reload: when the record wears a composed face and its entry is marked, or the record's
// face choices are no longer those the face was made from (another player in its place), its ten
// files are asked for again and, with the asynchronous loader, loaded at once (with pools of its
// own when the loader has none). True when the files were asked for.
bool PORTRATEX_reloadOne(const WVPlayer& record, int index);
// Entry `index` composed at once from the members of an archive image holding every piece (the
// front end's "portrafe.big"); a missing piece is left out, a missing base face fails the entry.
// Any page the entry had is released, so the next apply shows the new face.
bool PORTRATEX_composeFromArchive(int index, const WVPlayer& record, const void* archive,
                                  size_t size);
// The composed face (an 8888 shape of the base face's size), null unless ready.
ShapeRecord* PORTRATEX_face(int index);
// Shows entry `index`'s composed face in the model's 'face' texture (a page of its own, made
// once); false when the record wears no composed face or it is not ready (the model keeps the
// face it came with).
bool PORTRATEX_apply(struct SGRObject* model, const WVPlayer& record, int index);
