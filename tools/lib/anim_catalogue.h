// The animation catalogue (data/anim/catalogue.txt): the declarative list of every sequence of
// the default bank and of the procedural source animations they play. One text, one bank stream
// and one source stream, so that they always agree.
//
// Lines ('#' starts a comment):
//   motion NAME length L speed S turn T [direction D]      a source (and NAME.root)
//   KIND NAME [column N] [flags N] [length L speed S turn T direction D] [blend N] [curve N]
//     begins a sequence; KIND is clip, balltrack, variant, timing, gait, movegroup, group or
//     camera. A clip without segment lines plays its own source NAME over its length; with
//     speed, turn or direction the header also defines that source.
// Lines that describe the sequence begun last:
//   segment SOURCE length N [start N] [entry N] [overlap N] [rate F] [first N] [last N]
//           [curve N] [facing F] [flags N]
//   layer SOURCE group N first N end N [origin N] [rate F]
//   marker 0 START END CURVE X Z | marker 1 V1 V2 W
//   tag CODE [frame N] {i32 V | u32 V | u16 V | f32 V | text WORD}...
//   speedtag V          gait speed (tag 39)      dirtag DEGREES    gait direction (tag 40)
//   contact FRAME DIRECTION DISTANCE HEIGHT      contact frame (tag 27)
//   height H            contact height (tag 42)
//   exit FRAME [facing F] [follow NAME [start N]] [group NAME speed F phase F direction F]
//        [curve N] [blend N]                     what follows the sequence
//   info group NAME speed F phase F direction F | info clip NAME [start N]
//   chain HEAD          joins the variant chain of HEAD
//   place X Y Z FACING  reference placement
//   part KEY MOTION     a part key and its motion offset
//   member NAME         (variant, timing, group)
//   gaitclip NAME [phase F] [speed F]             (gait)
//   cycle NAME [cap F] [speeds S0 S1 S2] [phases P0 P1 P2]   (movegroup)
//   entry START END DISTANCE DIRECTION HEIGHT SPIN ROLL      linkclip NAME   (balltrack)
//   key FRAME CHANNEL ARRIVING LEAVING [tangents A L] [event N]              (camera)
//   keepersave MASK GETUP DELAY [steps NAME...]   puts the clip in the goalkeeper's save
//                                                 database (tools/lib/keeper_save_writer.h)
// Sequences are stored grouped by type and column (in catalogue order inside a cell), so that
// every lookup cell is one run of sequences.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "anim/motion/motion_source.h"
#include "tools/lib/anim_bank_writer.h"

namespace Tools {

// A save clip of the goalkeeper's shot-save database: the movement classes it may start from
// without a step, the position it ends lying in, the tick its get-up may start, and the steps
// that may come before it.
struct KeeperSaveDesc {
    std::string clip;
    uint32_t mask = 1;
    std::string getup;
    uint32_t getupDelay = 0;
    std::vector<std::string> steps;
};

struct AnimCatalogue {
    BankDesc bank;
    std::vector<Animation::MotionCurve> motions;
    std::vector<KeeperSaveDesc> keeperSaves;
};

// False with a message naming the line when the text does not parse or names an unknown
// sequence.
bool parseAnimCatalogue(const std::string& text, AnimCatalogue* out, std::string* error);
bool loadAnimCatalogue(const std::string& path, AnimCatalogue* out, std::string* error);

// The names without which the match cannot run, with the type each must have; and the source
// animations that stand in for missing ones.
struct RequiredSequence {
    const char* name;
    uint32_t type;
};
const std::vector<RequiredSequence>& requiredSequences();
const std::vector<std::string>& requiredSourceNames();

} // namespace Tools
