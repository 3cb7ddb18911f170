// The scene world record: everything the match scene shows, in one plain block of static storage.
// The match set-up copies what the scene needs out of the match into it; compiled scenes name its
// fields as text ("player[3].transform") and the scene binding table turns the names into
// addresses. Kept light: included by the world update, the replay and every render manager.
#pragma once
#include "platform/math_types.h"

#include <cstdint>

// Indexes WVWorld::kit. Referee and linesmen share the value 4, so six records serve seven names,
// and a switch cannot have separate cases for those two.
enum WVKitIndex : int32_t {
    WV_KIT_HOME = 0,
    WV_KIT_HOMEGOALIE = 1,
    WV_KIT_AWAY = 2,
    WV_KIT_AWAYGOALIE = 3,
    WV_KIT_REF = 4,
    WV_KIT_LINESMEN = 4, // the referee's record
    WV_KIT_MANAGER = 5,
    WV_KIT_COUNT = 6,
};

enum WVTeamIndex : int32_t { WV_TEAM_HOME = 0, WV_TEAM_AWAY = 1 };

enum WVCrowdGroup : int32_t { WV_CROWD_EMPTY = 0, WV_CROWD_PARTIAL = 1, WV_CROWD_FULL = 2 };

// The column order of WVStadium::nBannerAssignment. The values count up from 0, so WV_BANNER_COUNT
// is 8, and a name inserted in the middle renumbers those after it.
enum WVBannerSlot : int32_t {
    WV_BANNER_BANNERA,
    WV_BANNER_BANNERB,
    WV_BANNER_BANNERC,
    WV_BANNER_FLAGA,
    WV_BANNER_FLAGB,
    WV_BANNER_FLAGC,
    WV_BANNER_LOGOA,
    WV_BANNER_LOGOB,
    WV_BANNER_COUNT,
};

// Two teams of 11, two linesmen, the referee and the manager: 22 + 2 + 1 + 1 = 26, the same people
// WUReplayView carries.
constexpr int kWVPersonCount = 26;
constexpr int kWVPoseBones = 51;
constexpr int kWVHeadMorphWeights = 65;

struct WVRange {
    float fNear, fFar;
};

// The first nine floats follow the order of WUCameraPose: the eye as x, y, z, then the angles, the
// lens and the planes. The two "used" values are held apart, so storing them leaves nearPlane and
// farPlane untouched.
struct WVCamera {
    float x, y, z, heading, pitch, roll, lens, nearPlane, farPlane;
    float fNearUsed, fFarUsed;
};

struct WVGeneral {
    int32_t nProductID;
    int32_t bNightLighting;
    int32_t nWeather;
    int32_t nLightingType;
    int32_t nNumPersons;
    int32_t nPersonsInGroup[3];
    WVCamera camera;
};

struct WVLightTuneSphere {
    Matrix44 transform;
    int32_t bActive;
};

// The arrays have room for four shadow lights, so nNumShadowLights must stay within 0 to 4 for
// code that loops by it. WVPlayer and WVBall size their shadow arrays to the same four; another
// limit means changing the three structs together.
struct WVLighting {
    int32_t nNumShadowLights;
    int32_t bBonePoints;
    float shadowLight[4][3];
    float shadowColour[4][4];
    float shadowFade[4]; // the soft-shadow manager's own fade values
    WVLightTuneSphere lightTuneSphere;
};

struct WVKit {
    int32_t colourIds[11];
    int32_t kitID;
    int32_t nKitType;
    int32_t transitionId;
    int32_t nRenderKit;
    int32_t nDryWet;
    int32_t bHasWetKit;
    int32_t crowdKitID;
    int32_t nCollarType;
    int32_t nNumberPlacementFront, nNumberPlacementBack, nNamePlacement, nShortsNumberPlacement;
    int32_t jerseyNumberColorID, shortsNumberColorID;
    int32_t nShortsNumberHotspot;
    int32_t isHome;
};

// nNumHeadMorphWeights may not pass kWVHeadMorphWeights, 65, or a loop that goes by it runs out of
// the weights into the fields behind them.
struct WVHeadMorphInfo {
    float aHeadMorphWeights[kWVHeadMorphWeights];
    int32_t nNumHeadMorphWeights;
    int32_t bEnableLowMedHairGeo[6];
    int32_t bEnableHairGeo[2][15];
    int32_t skinToneMod;
};

// The 14 accessory words, colour and "worn" in one (0 = not worn).
struct WVAccessories {
    // Left and right have their own words, so one side can be worn alone or in another colour.
    int32_t nAccsBraceletLColourAndEnable, nAccsBraceletRColourAndEnable;
    int32_t nAccsEarringLColourAndEnable, nAccsEarringRColourAndEnable;
    int32_t nAccsFingertapeLColourAndEnable, nAccsFingertapeRColourAndEnable;
    int32_t nAccsGogglesColourAndEnable;
    int32_t nAccsHeadbandColourAndEnable;
    int32_t nAccsKneesockLColourAndEnable, nAccsKneesockRColourAndEnable;
    int32_t nAccsNecklaceColourAndEnable;
    int32_t nAccsWristtapeLColourAndEnable, nAccsWristtapeRColourAndEnable;
    int32_t nAccsAnklesockColourAndEnable;
};

// People lie side by side in WVWorld::player, so growing an array here moves each later person and
// the parts of the world behind them. Code should reach a field by its name, not by a stored
// offset.
struct WVPlayer {
    QV::Math::Vector3 position;
    Matrix44 transform;
    Matrix44 pose[kWVPoseBones];
    Matrix44 shadowTransform[4];
    int32_t bPoseUpdated;
    QV::Math::Vector3 bonePoint[2];
    int32_t bDrawShadow[4];
    float fRandom;
    int32_t bGlovesEnabled, bHandsEnabled;
    int32_t bSleeveShortCaptain, bSleeveShortLeft, bSleeveShortRight;
    int32_t bSleeveLongCaptain, bSleeveLongLeft, bSleeveLongRight;
    int32_t bNumberBack, bNumberFront;
    int32_t bShortsNumberLeft, bShortsNumberRight;
    int32_t bNameTop, bNameBottom;
    int32_t bRedCardLeft, bRedCardRight, bYellowCardLeft, bYellowCardRight;
    int32_t nCollarType;
    int32_t bVCollar, bPCollar, bSCollar, bSCollar2, bRCollar, bSRCollar, bSRCollar2;
    int32_t nSockType;
    int32_t bSSocks, bHiSocks, bLoSocks, bSSocks_Slim, bHSocks_Slim, bLoSocks_Slim;
    WVAccessories accessories;
    int32_t bAccsGlassesEnable[5];
    int32_t nAccsGlassesColour;
    int32_t bFlagLeft, bFlagRight;
    int32_t kitTextures[8];
    int32_t iRenderingKit;
    int32_t iCrowdKit;
    int32_t iCleatID;
    int32_t bOnField;
    // Holds 63 characters at most if the name is to end with a zero.
    char szJerseyName[64];
    int32_t nJerseyNumber;
    int32_t nPlayerId;
    int32_t bGoalkeeper;
    int32_t nHeadTypeID, nHairTypeHiDetID, nHairTypeID;
    int32_t nHairLength;
    int32_t nHairTextureID, nHairColourID, nFacialHairStyleID;
    int32_t fallbackHead[6];
    // One byte each, unlike the 32-bit switches around them; code that goes by the address must
    // use that width, or it touches the neighbouring bytes.
    uint8_t bUseFallbackHead, bPortraFace;
    WVHeadMorphInfo headMorphInfo;
    int32_t morphChoice[9], faceChoice[2];
    int32_t nFaceVariant;
    int32_t nSkinShade;
    float fVerticalScale, fHorizontalScale;
    int32_t nHeightCm, nWeightKg;
    int32_t iTeam;
    int32_t nSlot;
    int32_t nKitIndex;
    int32_t bDrawn;
};

// The ranges are kept once for the 26 people rather than in each WVPlayer, so a change here acts
// on everyone at once.
struct WVAllPlayers {
    int32_t nPS2KValue;
    WVRange high, medium, low, superLow;
    WVRange headHigh, headMedium, headLow;
    WVRange shadowHigh, shadowLow;
    // Bytes, so a 32-bit access at the first would also cover the other two.
    uint8_t bShowPeople[3];
    int32_t nHighLOD;
};

struct WVBall {
    Matrix44 transform;
    Matrix44 shadowTransform[4];
    int32_t bDrawShadow[4];
    int32_t nWhichBall;
    WVRange high, low;
    QV::Math::Vector3 position;
    float screenPos[2];
    int32_t bRender;
};

struct WVStadium {
    Matrix44 skytransform;
    float sky[3];
    int32_t nSkyEnable, nPitchDetailEnable, nPitchShadowEnable, nTrackEnable, nCrowdNetsEnable,
        nCrowdEnable, nSLEEnable;
    // The sky's closed bottom is drawn: 0 while the ground hides it from the eye.
    int32_t nSkyBelowEnable;
    int32_t nWhichStadium;
    int32_t nWhichBigFile;
    float fLightInterpolation0, fLightInterpolation1;
    int32_t nPS2KValue;
    int32_t nBanner[2];
    int32_t nBannerColour[2][2];
    // The first index is 0 or 1, the second a WVBannerSlot: 2 x 8 = 16 words.
    int32_t nBannerAssignment[2][WV_BANNER_COUNT];
    int32_t bPitchLineEnable, bCornerFlagsEnable, nNettingColor;
    char szName[32];
};

struct WVCrowdGroupFrames {
    int32_t nAnimationFrame[4];
};

// group has as many entries as WVCrowdGroup has values, 0 to 2, and each holds four frame numbers,
// 12 in all.
struct WVCrowd {
    int32_t bAnimate;
    WVCrowdGroupFrames group[3];
};

struct WVTextures {
    int32_t nTextures;
};

struct WVCornerFlag {
    Matrix44 transform;
    float position[4];
    int32_t nAnimationFrame;
};

struct WVNet {
    Matrix44 transform;
    int32_t bEnable, nLightType, nShadowType, k;
};

struct WVSmallFlag {
    int32_t nWhichFlag;
    Matrix44 transform;
};

struct WVSmallFlags {
    WVSmallFlag aFlag[2][15];
    int32_t renderFlags;
};

struct WVHudTeam {
    int32_t nScore;
};

struct WVHud {
    int32_t bParticlesDisabled;
    int32_t bShowRadar;
    int32_t nClockSeconds;
    int32_t nPresentationBanner;
    // 192 units of 16 bits, with the terminator counted among them if the text has one.
    uint16_t noticeText[192];
    int32_t bPopups;
    int32_t bOnFieldIndicators;
    int32_t bReplayPlaying;
    int32_t bPlayerNumbers;
    WVHudTeam team[2];
};

struct WVPitch {
    Matrix44 detailtransform;
    float detail[3];
    int32_t nMowPattern, nDryWet, nLightType, nMowPatternLightType, nLevelOfWear, nPS2KValue;
    float fFieldWidth, fFieldLength;
};

struct WVTrophy {
    int32_t bRender;
    Matrix44 transform;
    int32_t nWhichTrophy;
};

// The parts are held by value in static storage, so a field keeps one address for the whole run
// and can be bound once. Adding or reordering members moves the ones behind them.
struct WVWorld {
    WVGeneral general;
    WVLighting lighting;
    WVKit kit[WV_KIT_COUNT];
    WVPlayer player[kWVPersonCount];
    WVAllPlayers allplayers;
    WVBall ball;
    WVStadium stadium;
    WVCrowd crowd;
    WVTextures adboard, dressing, sle;
    WVCornerFlag cornerFlags[4];
    WVNet net[2];
    WVSmallFlags smallFlags;
    WVHud hud;
    WVPitch pitch;
    WVTrophy trophy;
    int32_t zero;
    // Zero-filled at start-up like the rest of the record, so it reads 0 until some code stores 1
    // in it.
    int32_t one;
};

extern WVWorld gWVWorld;
