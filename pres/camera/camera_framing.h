// How well the match camera frames the play, measured as the match runs: the ball inside the
// picture on the steps in play and on the frames of replays, the players who made a replayed
// chance inside its picture, and the players of each corner inside the picture as it is struck.
#pragma once

struct CameraView;

struct CameraFramingCounts {
    int openPlaySteps, openPlayBallInView;
    int replayFrames, replayBallInView;
    // Replay frames once someone has had the ball in the replay, and those with the player on
    // the ball (or the last to have it, while his pass or shot travels) in the picture: the
    // players who made the chance.
    int replayMakerFrames, replayMakerInView;
    // As each corner is struck: its taker and every player inside that end's penalty area.
    int corners, cornerPlayers, cornerPlayersInView;
    // Corners whose players were not all in the picture.
    int cornersMissingPlayers;
};

// Whether a point lies inside the picture that a 4:3 and a 16:9 frame of the view both show:
// the lens spans the width, and the height is that of the wider frame.
bool CAMERA_inSharedPicture(const CameraView& view, const float point[3]);

// While a replay plays: follows who made the replayed chance (the player on the ball, then the
// last to have had it) and widens the view's lens, up to about 100 degrees, so that he and the
// ball stay inside the picture.
void CAMERA_frameReplay(CameraView* view);

// One camera step that moved time on, with the view it ended on: counts the ball (the replay's
// ball while a replay plays) and, on the step a corner is struck, its players.
void CAMERA_countFraming(const CameraView& view);
void CAMERA_resetFramingCounts();
CameraFramingCounts CAMERA_getFramingCounts();
