// How well the match camera frames the play, measured as the match runs: the ball inside the
// picture on the steps in play and on the frames of replays, and the players of each corner
// inside the picture as it is struck.
#pragma once

struct CameraView;

struct CameraFramingCounts {
    int openPlaySteps, openPlayBallInView;
    int replayFrames, replayBallInView;
    // As each corner is struck: its taker and every player inside that end's penalty area.
    int corners, cornerPlayers, cornerPlayersInView;
    // Corners whose players were not all in the picture.
    int cornersMissingPlayers;
};

// Whether a point lies inside the picture that a 4:3 and a 16:9 frame of the view both show:
// the lens spans the width, and the height is that of the wider frame.
bool CAMERA_inSharedPicture(const CameraView& view, const float point[3]);

// One camera step that moved time on, with the view it ended on: counts the ball (the replay's
// ball while a replay plays) and, on the step a corner is struck, its players.
void CAMERA_countFraming(const CameraView& view);
void CAMERA_resetFramingCounts();
CameraFramingCounts CAMERA_getFramingCounts();
