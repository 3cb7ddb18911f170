// Full-screen video: a movie of the movie player played over the whole screen, each decoded
// picture drawn as a texture and scaled to fit with bars in a background colour. Playback owns
// the frame loop until the movie ends or the caller's abort test says so (the front end's intro,
// attract and logo movies).
#pragma once
#include <cstdint>

namespace AV {
class MoviePlayer;
}

// The movie player's memory hooks: blocks named "GUI::VIDEO <name>" from the memory classes.
void SGSM_initVideoHooks();
// Scales movies to the screen (the "VIDEO" setting at front-end start).
void SGSM_setVideoFit(int on);
int SGSM_getVideoFit();
// The player with the file open (a 5 MiB stream buffer; sound off unless withSound), or null.
AV::MoviePlayer* SGSM_openVideo(const char* path, int withSound);
// Plays to the end, or until abort (may be null) returns non-zero after a frame. Fit modes: 0 the
// larger fit, 1 fit the height, 2 fit the width, 3 halfway between. Without an open display the
// pictures are decoded on the same clock and not drawn. Returns the number of pictures shown.
int SGSM_playVideo(AV::MoviePlayer* player, int (*abort)(), int fitMode, uint32_t background);
// Called once after every frame of playback (null: nothing): a run whose time advances by whole
// frames moves its clocks and renders its sound there, as its game loop does between frames.
void SGSM_setVideoFrameHook(void (*afterFrame)());
void SGSM_closeVideo(AV::MoviePlayer* player);

// Where a frame of frameWidth x frameHeight lands on a screenWidth x screenHeight screen.
struct VideoPlacement {
    float x, y, scaleX, scaleY;
};
VideoPlacement SGSM_videoPlacement(int fitMode, bool widescreen, int frameWidth, int frameHeight,
                                   float screenWidth, float screenHeight);
