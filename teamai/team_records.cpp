/*
 * Keeps the player records of both teams and works out, step by step, who matters in each team:
 * who chases the ball, who engages it, who stands deepest or furthest forward, and whether the
 * team is attacking. MATCH_createPlayers links the records to the teams and hands the ball and
 * match code its queries, TEAM_initForMatch fills them from the team sheet, and TEAM_startPeriod
 * sets direction and positions. After that TEAM_tick refreshes the shared TeamRecord fields,
 * mostly through the nearest-player searches further down. The possession, offside and
 * control-switching helpers read the same records, so the set-up calls must come first.
 */
#include "teamai/team_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gamedb/team_sheet.h"
#include "match/ball.h"
#include "match/ball_path.h"
#include "match/ball_possession.h"
#include "match/match_people.h"
#include "match/match_stats.h"
#include "match/pitch.h"
#include "platform/maths.h"
#include "players/player_services.h"
#include "system/settings_database.h"
#include "teamai/cpu/judge/pressure.h"
#include "teamai/role_assignment.h"
#include "teamai/substitutions.h"

namespace team_records_detail {

using AI::MatchPlayer;
using AI::TeamRecord;

// Static storage, so a pointer to a record stays valid for the whole run and nothing has to be
// freed. TEAM_recordNumber relies on both teams lying in this one contiguous block.
MatchPlayer g_players[2][AI::TEAM_MAX_PLAYERS];

// A point on the ground (y dropped) for the distance measures.
bool isOutfield(const MatchPlayer* p) {
    // Role 0 is the goalkeeper, as TEAM_getGoalkeeper also reads it; any other value counts as
    // outfield.
    return p->role != 0;
}

// The walk shared by every nearest-player query: the first strictly nearest qualifying player.
template <class Skip, class Measure>
MatchPlayer* nearest(TeamRecord& team, float bound, float* best, Skip skip, Measure measure) {
    // The skip and measure functions can use the player without a null test, because null and
    // off-pitch entries are dropped before either is called.
    MatchPlayer* found = nullptr;
    float bestValue = bound;
    for (int i = 0; i < team.count && i < AI::TEAM_MAX_PLAYERS; ++i) {
        MatchPlayer* p = team.players[i];
        if (!p || p->offPitch || skip(p)) continue;
        const float value = measure(p);
        // Strictly less, so a tie goes to the lower roster index: with distances 300, 200, 200 the
        // second player wins.
        if (value < bestValue) {
            bestValue = value;
            found = p;
        }
    }
    // With nobody found this hands back the bound itself, so a caller reads a huge distance, not
    // an unset value.
    if (best) *best = bestValue;
    return found;
}

// The queries the ball and the match bookkeeping ask of the players.
int sideOf(const MatchPlayer* p) {
    return p->side;
}
int indexOf(const MatchPlayer* p) {
    return p->rosterIndex;
}
int idOf(const MatchPlayer* p) {
    return p->playerId;
}
int playersOnPitch(int side) {
    return AI::MATCH_team(side).count;
}
MatchPlayer* playerAt(int side, int i) {
    return AI::TEAM_playerAt(side, i);
}
int roleOf(const MatchPlayer* p) {
    return p->role;
}
int attribute(const MatchPlayer* p, int id) {
    return AI::PLAYER_getAttribute(p, id, false);
}
int attributeClass(const MatchPlayer* p, int id) {
    return AI::PLAYER_getAttributeClass(p, id);
}
bool isInjured(const MatchPlayer* p) {
    return p->injured != 0;
}
int humanControllers(int side) {
    return AI::MATCH_team(side).humanCount;
}
// The bool is there to fit the hook's signature: a player has a position at all times, so this
// returns true in every case.
bool positionOf(const MatchPlayer* p, Vector3* out) {
    *out = p->body.position;
    return true;
}
// The referee's and the ball's question: is he through on goal, nearer it than every outfield
// defender?
bool inShootingRange(const MatchPlayer* p) {
    return AI::PLAYER_isInShootingRange(p, nullptr);
}

// A ball held in a player's hands goes where he goes, at the height it was taken at; one he
// has let go of (kicked, thrown, dropped) is left to fly.
bool carryPoint(const MatchPlayer* p, Vector3* out) {
    const AI::BallState& ball = AI::BALL_get();
    // On false the output is left untouched, so the caller must keep its own ball position.
    if (ball.owner != p || !(ball.flags & AI::BALLF_HELD)) return false;
    *out = Vector3{p->body.position.x, ball.position.y, p->body.position.z};
    return true;
}
int attackEnd(int team) {
    return AI::END_attackedBy(AI::MATCH_team(team).direction);
}
// Side 1, index 3 gives 14. Handles stay distinct only while the roster index is within 0 to 10,
// since side 1 starts at 11.
int32_t playerHandle(const MatchPlayer* p) {
    return p->side * 11 + p->rosterIndex;
}

// Where the ball is going: the point where a dropping ball passes down through head height
// while it is still on its way up there, else where the last kick lands.
Vector3 ballTarget() {
    const AI::BallState& ball = AI::BALL_get();
    const int eventTick = AI::BALL_getEventTick(0);
    // All three conditions must hold: a peak above 120, an event still to come, and less than half
    // the time to it gone. With the event at tick 50 this applies up to tick 24. If there is no
    // event position, the first bounce is used after all.
    if (AI::BALL_getMaxHeight() > 120.0f && eventTick > 0 && ball.ticksSinceLaunch < eventTick / 2)
        if (const Vector3* at = AI::BALL_getEventPos(0)) return *at;
    return ball.firstBouncePoint;
}

// Depth is measured from the centre of the pitch at z = 0. With length 1200 the limit is 200: for
// a team attacking -z, a point at z = 250 gives s * z = -250, which is in its own third. A point
// exactly on the limit is in neither third.
bool inThird(const TeamRecord& team, float z, bool own) {
    const float l6 = AI::FIELD_get().length / 6.0f;
    const float s = AI::TEAM_attackSign(team); // +1 when attacking +z
    // Along the attacking direction the own third lies below -L/6, the attacking one above +L/6.
    return own ? s * z < -l6 : s * z > l6;
}
bool inOwnHalf(const TeamRecord& team, float z) {
    // Strict, so the halfway line itself is in neither team's own half.
    return AI::TEAM_attackSign(team) * z < 0.0f;
}

} // namespace team_records_detail

namespace AI {

namespace trd = team_records_detail;

MatchPlayer* TEAM_record(int side, int i) {
    // Checked against the size of the storage, not against the team's count, so this can return
    // the record of someone who is not on the pitch.
    if ((side != 0 && side != 1) || i < 0 || i >= TEAM_MAX_PLAYERS) return nullptr;
    return &trd::g_players[side][i];
}

int TEAM_recordNumber(const MatchPlayer* player) {
    if (!player) return -1;
    // By address: asked for every site of every region rebuild, so no search.
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(player) - reinterpret_cast<uintptr_t>(&trd::g_players[0][0]);
    // An address below the array wraps round to a huge unsigned offset, so the second test catches
    // it as well as one past the end. The first test rejects a pointer into the middle of a
    // record.
    if (offset % sizeof(MatchPlayer) != 0 ||
        offset / sizeof(MatchPlayer) >= uintptr_t(2 * TEAM_MAX_PLAYERS))
        return -1;
    // Side 0 takes the numbers from 0, and side 1 follows from TEAM_MAX_PLAYERS. The number
    // belongs to the storage place, so it does not change when a roster shifts.
    return int(offset / sizeof(MatchPlayer));
}

TeamRecord& TEAM_of(const MatchPlayer* player) {
    // Null falls back to team 0, so a caller that cares must test the player first.
    return MATCH_team(player ? player->side : 0);
}

float TEAM_ownGoalZ(const TeamRecord& team) {
    const float hl = FIELD_get().halfLength;
    // The direction field names the end the team defends, not the one it attacks.
    // FIELD_isTeam0Half reads it the same way, and the two must agree.
    return team.direction == END_POS_Z ? hl : -hl;
}

Vector3 TEAM_entryPoint(const TeamRecord& team) {
    // A point 96 outside the touchline on the negative x side and 96 inside the team's own half.
    // With halfWidth 1000 and a team attacking +z it is (-1096, 0, -96).
    return Vector3{-(FIELD_get().halfWidth + 96.0f), 0.0f, -96.0f * TEAM_attackSign(team)};
}

bool MATCH_createPlayers() {
    // Clears the records as raw bytes, which is only valid while MatchPlayer stays plain data. A
    // member with a constructor or a virtual method would be broken by it.
    std::memset(trd::g_players, 0, sizeof trd::g_players);
    for (int side = 0; side < 2; ++side) {
        TeamRecord& team = MATCH_team(side);
        team.side = side;
        team.opponent = &MATCH_team(1 - side);
        for (int i = 0; i < TEAM_MAX_PLAYERS; ++i) {
            MatchPlayer* p = &trd::g_players[side][i];
            p->side = side;
            p->rosterIndex = i;
            p->role = ROLE_UNASSIGNED;
            p->actionTick = -1000;
            // TEAM_tick only counts down timers above 0, so -1 stays as it is and remains distinct
            // from a countdown that has run out at 0.
            p->stateTimer = -1;
            p->previousState = -1;
            team.players[i] = p;
        }
    }
    // The player bodies live in the records themselves: nothing can fail to be made.
    MatchPeopleHooks people{};
    people.sideOf = trd::sideOf;
    people.indexOf = trd::indexOf;
    people.idOf = trd::idOf;
    people.playersOnPitch = trd::playersOnPitch;
    people.playerAt = trd::playerAt;
    people.roleOf = trd::roleOf;
    people.attribute = trd::attribute;
    people.attributeClass = trd::attributeClass;
    people.isInjured = trd::isInjured;
    people.humanControllers = trd::humanControllers;
    people.positionOf = trd::positionOf;
    MATCH_setPeopleHooks(&people);
    // Starts from the hooks already installed, so entries not set below survive. The people hooks
    // above are built from an empty table instead.
    BallWorldHooks ball = BALL_hooks();
    ball.teamOf = trd::sideOf;
    ball.attackEnd = trd::attackEnd;
    ball.playerHandle = trd::playerHandle;
    ball.positionOf = trd::positionOf;
    ball.carryPoint = trd::carryPoint;
    ball.pendingContact = &PLAYER_teamHasPendingContact;
    ball.inShootingRange = trd::inShootingRange;
    BALL_setWorldHooks(&ball);
    return true;
}

void MATCH_destroyPlayerControllers() {
    // The queries are withdrawn before the rosters are emptied, so the match code cannot ask
    // through them about a team that is half taken down. The records themselves are static and
    // stay.
    MATCH_setPeopleHooks(nullptr);
    for (int side = 0; side < 2; ++side) {
        MATCH_team(side).count = 0;
        for (MatchPlayer*& p : MATCH_team(side).players)
            p = nullptr;
    }
}

void TEAM_initForMatch(int side, int count) {
    if (side != 0 && side != 1) return;
    TeamRecord& team = MATCH_team(side);
    team.side = side;
    team.opponent = &MATCH_team(1 - side);
    TeamSheet* sheet = TEAMSHEET_get();
    TeamSheetTeam& sheetTeam = sheet->teams[side];
    team.formationId = sheetTeam.formationId;
    team.goalkeeper = nullptr;
    team.injuries = 0;
    if (count > TEAM_MAX_PLAYERS) count = TEAM_MAX_PLAYERS;
    // Puts the roster back in storage order, because taking a player off the pitch shifts the
    // entries down.
    for (int i = 0; i < TEAM_MAX_PLAYERS; ++i)
        team.players[i] = &trd::g_players[side][i];
    int placed = 0;
    // Uses the direction the record holds at this moment. TEAM_startPeriod places the players
    // again once it has set the direction for the period.
    const Vector3 entry = TEAM_entryPoint(team);
    for (int slot = 0; slot < TEAMSHEET_SLOTS && placed < count; ++slot) {
        TeamSheetPlayer& sp = sheetTeam.players[slot];
        const int code = sp.effectivePosition();
        // Empty slots and the bench are passed over without using up a place. If slots 0, 1 and 3
        // hold starters and slot 2 is empty, the man in slot 3 gets roster index 2.
        if (sp.playerId == 0 || code >= TEAMSHEET_POSITION_BENCH) continue;
        MatchPlayer* p = team.players[placed];
        p->rosterIndex = placed;
        // The sheet slot is kept beside the roster index, as the two can differ. It is the way
        // back to the sheet for TEAM_findPlayerBySheetSlot and TEAM_runPlayerStates.
        p->index = slot;
        p->side = side;
        p->playerId = sp.playerId;
        p->role = ROLE_UNASSIGNED;
        p->formationSlot = 0;
        p->offPitch = 0;
        p->injured = 0;
        p->substitutionRequested = 0;
        PLAYER_resetAt(p, &entry, 8, false);
        PLAYER_setState(p, 3, false, 0, 0);
        // Roles are not handed out until the end of this method, so the keeper is recognised by
        // his sheet position.
        if (code == 0) team.goalkeeper = p;
        ++placed;
    }
    // The number really placed, which can be lower than the one asked for. It is stored before the
    // role assignment so that the record is complete by then.
    team.count = placed;
    TEAM_assignInitialRoles(side);
}

void TEAM_startPeriod(int side, int direction) {
    if (side != 0 && side != 1) return;
    TeamRecord& team = MATCH_team(side);
    // Must come before TEAM_entryPoint below, which picks the half from the team's direction.
    team.direction = direction;
    MatchPlayer* first = team.count > 0 ? team.players[0] : nullptr;
    // Gives these four a player to point at until the first full update in TEAM_tick; they are
    // null only for an empty team.
    team.focus = team.landingPlayer = team.chaser = team.engager = first;
    // Left null on purpose: TEAM_tick fills in a missing deepest or mostAdvanced even on a step
    // when it is not this team's turn.
    team.deepest = team.mostAdvanced = team.receiver = nullptr;
    team.lastDefender = nullptr;
    team.offsideLineZ = 0.0f;
    team.ownGoalCover = 0.0f;
    team.attacking = team.hasPossession = team.offsideWatch = team.offsidePosition = 0;
    const int period = MATCH_state().period;
    const Vector3 entry = TEAM_entryPoint(team);
    for (int i = 0; i < team.count; ++i) {
        // Up to the first period the players start from the entry point beside the pitch; in later
        // periods they are reset without a given point.
        if (period <= 1)
            PLAYER_resetAt(team.players[i], &entry, 8, false);
        else
            PLAYER_resetAt(team.players[i], nullptr, 0, false);
    }
}

void TEAM_setDifficultyClass(int side) {
    if (side != 0 && side != 1) return;
    TeamRecord& team = MATCH_team(side);
    const bool own = team.humanCount > 0;
    const bool other = MATCH_team(1 - side).humanCount > 0;
    // With people on both sides, or on neither, both teams get the middle class 2 and the setting
    // is not read.
    if (own == other) {
        MATCH_team(0).difficultyClass = MATCH_team(1).difficultyClass = 2;
    } else {
        const int level = SettingsDatabase::Instance().GetInt("OPTIONS/DIFFICULTY_LEVEL");
        if (level >= 0 && level <= 3) {
            // A person's class falls as the level rises, while the computer's equals the level. At
            // level 3 the person's team gets 1 and the computer's team 3; at level 0 it is 3
            // against 0. A level outside 0 to 3 leaves the class as it was.
            static const int kHumanClass[4] = {3, 3, 2, 1};
            team.difficultyClass = own ? kHumanClass[level] : level;
        }
    }
    // Only this side's players are updated, so the other side needs its own call for its
    // attributes to follow a changed class.
    for (int i = 0; i < team.count; ++i)
        PLAYER_reapplyAttributes(team.players[i]);
}

void TEAM_setRepositioning(int side, int flag) {
    if (side != 0 && side != 1) return;
    TeamRecord& team = MATCH_team(side);
    // Reduced to 0 or 1 before the cast, because a flag such as 256 would otherwise become 0 in a
    // uint8_t.
    for (int i = 0; i < team.count; ++i)
        team.players[i]->repositioning = static_cast<uint8_t>(flag != 0);
}

bool TEAM_isAnyPlayerRepositioning(int side) {
    if (side != 0 && side != 1) return false;
    TeamRecord& team = MATCH_team(side);
    // In practice, a team without a person counts as settled whatever its players' flags say.
    if (MATCH_state().practiceMode != 0 && team.humanCount == 0) return false;
    for (int i = 0; i < team.count; ++i)
        if (team.players[i]->repositioning) return true;
    return false;
}

void TEAM_clearOffsideFlags(int side) {
    TeamRecord& team = MATCH_team(side);
    // The position flag is only cleared together with an active watch; without one it is left for
    // TEAM_tick, which recomputes it at each step.
    if (team.offsideWatch) {
        team.offsideWatch = 0;
        team.offsidePosition = 0;
    }
}

// Brings both teams' lines up to date at once, for use when the values from TEAM_tick, which takes
// the teams in turn, could be a step old. The deepest player excludes the goalkeeper, but the line
// itself counts him.
void TEAM_refreshLines() {
    for (int side = 0; side < 2; ++side) {
        TeamRecord& team = MATCH_team(side);
        team.deepest = TEAM_findNearestInDepth(TEAM_ownGoalZ(team), team, 0);
        team.lastDefender = team.deepest;
        team.offsideLineZ = TEAM_computeDefensiveLine(side);
    }
}

void TEAM_updatePossessionFlag(MatchPlayer* player, bool taking) {
    if (!player) return;
    TeamRecord& team = TEAM_of(player);
    const BallState& ball = BALL_get();
    if (taking) {
        team.opponent->hasPossession = 0;
        // With no previous owner the flag is written either way, so a keeper's first touch gives
        // 0. With one, a keeper leaves his team's flag as it was, and only an outfield player sets
        // it.
        if (!ball.previousOwner)
            team.hasPossession = trd::isOutfield(player) ? 1 : 0;
        else if (trd::isOutfield(player))
            team.hasPossession = 1;
    } else if (BALL_getTouchKind() & 0x100) {
        MATCH_team(0).hasPossession = MATCH_team(1).hasPossession = 0;
    } else if (player->role == 0 && player->stateTicks > 50) {
        team.hasPossession = 1;
    }
}

void TEAM_tick(int side) {
    if (side != 0 && side != 1) return;
    TeamRecord& team = MATCH_team(side);
    if (team.count == 0) return;
    const MatchState& ms = MATCH_state();
    const BallState& ball = BALL_get();
    // The searches are costly, so each team runs them only on the step whose parity matches its
    // side. On the other step its fields keep their previous values.
    if (ms.stepParity == side) {
        team.deepest = TEAM_findNearestInDepth(TEAM_ownGoalZ(team), team, 0);
        team.mostAdvanced = TEAM_findNearestInDepth(-TEAM_ownGoalZ(team), team, 0);
        team.lastDefender = team.deepest;
        team.offsideLineZ = TEAM_computeDefensiveLine(side);
        const Vector3 ownGoal{0.0f, 0.0f, TEAM_ownGoalZ(team)};
        // Only the distance is wanted here: how far the nearest fit outfield player is from the
        // centre of the goal. It becomes TEAM_NO_DISTANCE if there is none.
        TEAM_findNearestToPoint(ownGoal, team, 0, &team.ownGoalCover);
        const Vector3 target = trd::ballTarget();
        // ROLE_NONE excludes no role, so the keeper can be the landing player. The second search
        // drops the fitness and freedom tests, so that someone is named if at all possible.
        team.landingPlayer = TEAM_findNearestFreeToPoint(target, team, ROLE_NONE);
        if (!team.landingPlayer)
            team.landingPlayer = TEAM_findNearestToPointAny(target, team, ROLE_NONE, nullptr);
        MatchPlayer* c = TEAM_findNearestFreeToPoint(target, team, 0);
        if (!c) c = team.landingPlayer;
        if (!team.chaser) {
            team.chaser = c;
        } else if (c && c != team.chaser) {
            const Vector3& a = team.chaser->body.position;
            const Vector3& b = c->body.position;
            // Keeps two close players from swapping the chase at each update. The 128 is the gap
            // between the two men, not their difference to the ball: a new candidate 100 away from
            // the chaser is ignored even if he is nearer the target.
            if (GEOM_approxLength2D(b.x - a.x, b.z - a.z) > 128.0f) team.chaser = c;
        }
        MatchPlayer* e = TEAM_findEngager(team, 0);
        if (!e) e = TEAM_findNearestToPointAny(target, team, 0, nullptr);
        // If both searches fail, the previous engager is kept.
        if (e || !team.engager) team.engager = e;
        // The focus is the owner when the team has the ball, the engager when the opponents have
        // it, and the chaser when it is loose.
        if (ball.owner && ball.owner->side == side)
            team.focus = ball.owner;
        else if (ball.owner)
            team.focus = team.engager;
        else
            team.focus = team.chaser;
        // Has to come last in this block, since TEAM_isAttacking reads the chaser and focus just
        // chosen.
        team.attacking = TEAM_isAttacking(team) ? 1 : 0;
    }
    if (!team.mostAdvanced)
        team.mostAdvanced = TEAM_findNearestInDepth(-TEAM_ownGoalZ(team), team, 0);
    if (!team.deepest) team.deepest = TEAM_findNearestInDepth(TEAM_ownGoalZ(team), team, 0);
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        // From here on the work is done on every step for both teams, since timers must not miss
        // the steps skipped above.
        p->stateTicks += ms.stepTicks;
        p->moveDelay -= ms.stepTicks;
        if (p->moveDelay < 0) p->moveDelay = 0;
        // A state's countdown runs down with the step and rests at 0.
        if (p->stateTimer > 0) p->stateTimer = std::max(0, p->stateTimer - ms.stepTicks);
        // Repeated on every step, so a keeper who takes the ball becomes the focus without waiting
        // for the team's turn.
        if (p->role == 0 && ball.owner == p) team.focus = p;
    }
    // TEAM_checkOffsidePosition only ever sets the flag, so it must be cleared first or it would
    // stick.
    team.offsidePosition = 0;
    TEAM_checkOffsidePosition(team);
}

void TEAM_updatePlayerAnimation(int side) {
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
        PLAYER_applyStateAnimFlags(p);
        PLAYER_updateLocomotion(p);
    }
}

void TEAM_runPlayerStates(int side) {
    const MatchState& ms = MATCH_state();
    // Walks until TEAM_playerAt returns null instead of using a stored count, because a player can
    // be removed inside the loop.
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
        if (p->role == 0) {
            KEEPER_tick(p);
            continue;
        }
        if (ms.practiceMode == 1 || ms.practiceMode == 2) {
            const int allowed = side == 0 ? ms.practicePlayers : ms.practicePlayersCpu;
            // Index 0 is not counted against the limit: with 3 allowed, indices 1 to 3 stay and 4
            // upwards go.
            if (p->rosterIndex > allowed) {
                // With no computer players allowed, they are not removed but sent to a target on
                // the far side, and still get their normal tick below.
                if (side == 1 && allowed == 0) {
                    PLAYER_setFarSideTarget(p);
                } else {
                    if (TeamSheetPlayer* slot =
                            TEAMSHEET_get()->teams[side].getPlayerSlot(p->index))
                        slot->leftThePitch = 1;
                    // The roster shifts down: the next player now stands at this index.
                    if (TEAM_removePlayerFromPitch(side, p->playerId)) {
                        --i;
                        continue;
                    }
                }
            }
        }
        PLAYER_tick(p);
    }
}

void TEAM_collidePlayers(int side) {
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i) {
        PLAYER_collideWithPlayers(p);
        // Runs after the player collisions, so it sees any push they have given.
        PLAYER_collideWithEnvironment(p);
    }
}

MatchPlayer* TEAM_findNearestToBall(TeamRecord& team, int excludedRole) {
    return TEAM_findNearestToPoint(BALL_get().position, team, excludedRole, nullptr);
}

// Leaves out the injured, unlike the variant ending in Any. The distance pointer may be null.
MatchPlayer* TEAM_findNearestToPoint(const Vector3& point, TeamRecord& team, int excludedRole,
                                     float* distance) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, distance,
        [&](MatchPlayer* p) { return p->role == excludedRole || p->injured; },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, point); });
}

MatchPlayer* TEAM_findNearestToPointAny(const Vector3& point, TeamRecord& team, int excludedRole,
                                        float* distance) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, distance, [&](MatchPlayer* p) { return p->role == excludedRole; },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, point); });
}

// Compares depth alone and ignores x. For z = 1000, a man at z = 900 by the touchline beats one at
// z = 850 in the middle. Injured players count too.
MatchPlayer* TEAM_findNearestInDepth(float z, TeamRecord& team, int excludedRole) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, nullptr, [&](MatchPlayer* p) { return p->role == excludedRole; },
        [&](MatchPlayer* p) { return std::fabs(z - p->body.position.z); });
}

MatchPlayer* TEAM_findNearestCpuOutfielder(const Vector3& point, TeamRecord& team,
                                           int excludedRole) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, nullptr,
        [&](MatchPlayer* p) {
            // The keeper is left out whatever role the caller excludes, which sets this apart from
            // TEAM_findNearestCpuPlayer.
            return p->role == excludedRole || p->injured || p->controller || p->role == 0;
        },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, point); });
}

MatchPlayer* TEAM_findNearestCpuPlayer(const Vector3& point, TeamRecord& team, int excludedRole) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, nullptr,
        [&](MatchPlayer* p) { return p->role == excludedRole || p->injured || p->controller; },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, point); });
}

MatchPlayer* TEAM_findNearestCpuPreferOutfield(const Vector3& point, TeamRecord& team,
                                               int excludedRole) {
    MatchPlayer* p = TEAM_findNearestCpuOutfielder(point, team, excludedRole);
    // The keeper can only come back from the second search, when no outfield player qualifies.
    return p ? p : TEAM_findNearestCpuPlayer(point, team, excludedRole);
}

MatchPlayer* TEAM_findNearestSelectable(const Vector3& point, TeamRecord& team, int excludedRole,
                                        int allowedControlledRole, bool outfieldOnly) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, nullptr,
        [&](MatchPlayer* p) {
            // A player under human control is passed over unless he holds the one role the caller
            // allows.
            return p->role == excludedRole || p->injured ||
                   (p->controller && p->role != allowedControlledRole) ||
                   (outfieldOnly && p->role == 0);
        },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, point); });
}

MatchPlayer* TEAM_findNearestSelectableAnyRole(const Vector3& point, TeamRecord& team,
                                               int allowedControlledRole, bool outfieldOnly) {
    return TEAM_findNearestSelectable(point, team, ROLE_NONE, allowedControlledRole, outfieldOnly);
}

// Measures from where each player is heading, not from where he stands, so it suits questions
// about who will be there soon.
MatchPlayer* TEAM_findNearestTargetToPoint(const Vector3& point, TeamRecord& team, int excludedRole,
                                           float* distance) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, distance,
        [&](MatchPlayer* p) { return p->role == excludedRole || p->injured; },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.moveTarget, point); });
}

MatchPlayer* TEAM_findNearestTargetToPointAny(const Vector3& point, TeamRecord& team,
                                              int excludedRole, float* distance) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, distance, [&](MatchPlayer* p) { return p->role == excludedRole; },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.moveTarget, point); });
}

MatchPlayer* TEAM_findNearestFreeToPoint(const Vector3& point, TeamRecord& team, int excludedRole) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, nullptr,
        [&](MatchPlayer* p) {
            // Free means fit, not held back from the chase, and not in a state whose flags carry
            // 0x20.
            return p->role == excludedRole || p->injured || p->heldFromChase ||
                   (PLAYER_stateFlags(p->state) & 0x20) != 0;
        },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, point); });
}

MatchPlayer* TEAM_findNearestSquared(const Vector3& point, TeamRecord& team, int excludedRole) {
    return trd::nearest(
        team, TEAM_NO_DISTANCE, nullptr, [&](MatchPlayer* p) { return p->role == excludedRole; },
        [&](MatchPlayer* p) {
            const float dx = p->body.position.x - point.x, dz = p->body.position.z - point.z;
            return dx * dx + dz * dz;
        });
}

MatchPlayer* TEAM_findEngager(TeamRecord& team, int excludedRole) {
    const Vector3& ball = BALL_get().position;
    const float goalZ = TEAM_ownGoalZ(team);
    // The direction from the centre of the own goal to the ball, with x first so that the angle is
    // measured from the z axis.
    const float heading = MATH_atan2(ball.x, ball.z - goalZ);
    return trd::nearest(
        team, 1e16f, nullptr,
        [&](MatchPlayer* p) {
            if (p->role == excludedRole || p->injured) return true;
            const bool close = AI::GEOM_groundDistance(p->body.position, ball) <= 96.0f;
            const bool facing = GEOM_absAngleDiff(p->body.facing - heading) <= 1.0f / 6.0f;
            // Either test is enough: within 96 of the ball, or facing roughly the way the ball
            // lies from the goal. It can rule out everyone, so TEAM_tick has a fallback search.
            return !(close || facing);
        },
        [&](MatchPlayer* p) { return AI::GEOM_groundDistance(p->body.position, ball); });
}

float TEAM_computeDefensiveLine(int side) {
    TeamRecord& team = MATCH_team(side);
    // s * z grows towards the team's own goal line.
    const float s = -TEAM_attackSign(team);
    // Starting from 0 keeps the line out of the other half: with fewer than two players in their
    // own half it stays at halfway.
    float first = 0.0f, second = 0.0f;
    for (int i = 0; i < team.count; ++i) {
        const float v = s * team.players[i]->body.position.z;
        // Keeps the two greatest depths, goalkeeper included. With the own goal at +z and players
        // at 980, 400 and 300, the second is 400.
        if (v > first) {
            second = first;
            first = v;
        } else if (v > second) {
            second = v;
        }
    }
    const float ballZ = BALL_get().position.z;
    // A ball deeper than the second man moves the line back to itself: with 400 above, a ball at
    // 500 gives 500, and one at 350 leaves 400.
    if (s * ballZ > second) return ballZ;
    // Multiplying by the sign again turns the depth back into a pitch coordinate.
    return s * second;
}

bool TEAM_isAttacking(TeamRecord& team) {
    TeamRecord& other = *team.opponent;
    // Without a chaser on both sides there is nothing to compare, so neither team counts as
    // attacking.
    if (!other.chaser || !team.chaser) return false;
    const BallState& ball = BALL_get();
    if (MatchPlayer* owner = ball.owner) {
        const Vector3& at = owner->body.position;
        TeamRecord& ownerTeam = TEAM_of(owner);
        // Tested before the pressure rules, so a person with the ball wide in the attacking third
        // counts as attacking however close an opponent is.
        if (MATCH_state().phase == PHASE_IN_PLAY && owner->side == team.side && owner->controller) {
            if (trd::inThird(team, at.z, false) && std::fabs(at.x) > 1056.0f) return true;
            if (!other.deepest) return true;
        }
        const float d = AI::GEOM_groundDistance(other.chaser->body.position, ball.position);
        // Pressure on an owner in his own penalty area counts from 192, elsewhere in his own third
        // only from 96. With an opponent 150 away he is not attacking in the area, but is just
        // outside it. For the team without the ball all three results are false.
        if (trd::inOwnHalf(ownerTeam, at.z) && FIELD_isInPenaltyArea(at) && d < 192.0f)
            return false;
        if (trd::inThird(ownerTeam, at.z, true) && d < 96.0f) return false;
        return owner->side == team.side;
    }
    const Vector3 target = trd::ballTarget();
    auto approx = [&](const MatchPlayer* p) {
        // A missing focus counts as hopelessly far away, so the comparison below needs no null
        // test.
        if (!p) return TEAM_NO_DISTANCE;
        return GEOM_approxLength2D(p->body.position.x - target.x, p->body.position.z - target.z);
    };
    // Positive when this team's focus is nearer the target: 500 for the opponents and 380 for this
    // team gives 120.
    const float diff = approx(other.focus) - approx(team.focus);
    MatchPlayer* previous = ball.previousOwner;
    if (previous && previous->side == team.side && team.receiver) {
        if (!other.mostAdvanced) return true;
        const Vector3& r = team.receiver->body.position;
        // A pass to a man in his own penalty area only counts as attacking if the opponents' most
        // advanced player is not in their attacking third.
        if (trd::inOwnHalf(team, r.z) && FIELD_isInPenaltyArea(r))
            return !trd::inThird(other, other.mostAdvanced->body.position.z, false);
        return true;
    }
    if (previous && previous->side != team.side && other.receiver) return false;
    // With a loose ball the demand depends on where it is going: a lead of more than 96 in the own
    // third, none in the attacking third, and in between at least level, so both teams can count
    // as attacking on a tie.
    if (trd::inThird(team, target.z, true)) return diff > 96.0f;
    if (trd::inThird(team, target.z, false)) return true;
    return diff >= 0.0f;
}

void TEAM_checkOffsidePosition(TeamRecord& team) {
    MatchPlayer* forward = team.mostAdvanced;
    MatchPlayer* last = team.opponent->deepest;
    if (!forward || !last) return;
    const int phase = MATCH_state().phase;
    if (phase != PHASE_IN_PLAY && phase != PHASE_FREE_KICK && phase != PHASE_GOAL_KICK) return;
    static CachedSettingExists offsidesOffSet("OFFSIDES_OFF");
    static CachedIntSetting offsidesOff("OFFSIDES_OFF"), offside("OPTIONS/OFFSIDE");
    // OFFSIDES_OFF decides if it exists at all; only without it does the normal option count,
    // where 0 means no offside.
    if (offsidesOffSet.Get() ? offsidesOff.Get() != 0 : offside.Get() == 0) return;
    const MatchPlayer* owner = BALL_get().owner;
    const float s = TEAM_attackSign(team);
    const float z = forward->body.position.z;
    // The forward must be past halfway and level with or beyond the deepest outfield opponent.
    // Attacking +z, a forward at 500 against a defender at 480 is flagged. The owner of the ball
    // is exempt, and so is everyone while the opponents have it.
    if (owner != forward && s * z > 0.0f && s * (z - last->body.position.z) >= 0.0f &&
        (!owner || owner->side == team.side))
        team.offsidePosition = 1;
}

MatchPlayer* TEAM_getGoalkeeper(TeamRecord& team) {
    // Goes by the current role, whereas team.goalkeeper is set from the sheet in
    // TEAM_initForMatch. Null if nobody holds the role.
    for (int i = 0; i < team.count; ++i)
        if (team.players[i]->role == 0) return team.players[i];
    return nullptr;
}

MatchPlayer* TEAM_findHumanControlled(TeamRecord& team) {
    // Returns the first in roster order; a team with several people has more than one such player.
    for (int i = 0; i < team.count; ++i)
        if (team.players[i]->controller) return team.players[i];
    return nullptr;
}

MatchPlayer* TEAM_findPlayerBySheetSlot(int side, int slot) {
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i)
        if (p->index == slot) return p;
    return nullptr;
}

MatchPlayer* TEAM_findPlayerById(int side, int playerId) {
    // 0 marks an empty sheet slot, so it must not match a record that has not been filled.
    if (playerId == 0) return nullptr;
    for (int i = 0; MatchPlayer* p = TEAM_playerAt(side, i); ++i)
        if (p->playerId == playerId) return p;
    return nullptr;
}

int TEAM_getOffsideLine(int attackingSide, float* z) {
    // Anything but 1 is taken as side 0, so the index stays within the two teams. The value is as
    // old as the last refresh of that team's line.
    if (z) *z = MATCH_team(1 - (attackingSide == 1 ? 1 : 0)).offsideLineZ;
    return 1;
}

bool FIELD_isTeam0Half(float z) {
    // Team 0's own half lies at the goal it defends.
    return MATCH_team(0).direction == END_POS_Z ? z > 0.0f : z <= 0.0f;
}

void TEAM_setStateAll(TeamRecord& team, int state, int exceptState, int exceptRole) {
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        if (p->state != exceptState && p->role != exceptRole)
            PLAYER_setState(p, state, false, 0, 0);
    }
}

void TEAM_enterStoppageIdle(TeamRecord& team, int exceptRole) {
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        // Players already in one of these states are left alone, so calling this again does not
        // restart them.
        if (p->state == 26 || p->state == 27 || p->state == 28 || p->role == exceptRole) continue;
        // A goalkeeper is only moved out of state 13; in other states he carries on.
        if (p->role != 0 || p->state == 13) PLAYER_setState(p, 26, false, 0, 0);
    }
}

bool CONTROL_pullToPlayer(MatchPlayer* player, MatchPlayer* excluded) {
    if (!player || player->controller) return false;
    TeamRecord& team = TEAM_of(player);
    if (team.humanCount < 1) return false;
    MatchPlayer* from = nullptr;
    // Below any real distance, so a controlled player at the very same spot still qualifies.
    float farthest = -1.0f;
    for (int i = 0; i < team.count; ++i) {
        MatchPlayer* p = team.players[i];
        if (!p->controller || p == excluded) continue;
        const float d = GEOM_approxLength2D(p->body.position.x - player->body.position.x,
                                            p->body.position.z - player->body.position.z);
        // The farthest person gives up his man, which leaves those nearer the play in control of
        // theirs.
        if (d > farthest) {
            farthest = d;
            from = p;
        }
    }
    return from && CONTROL_transfer(from, player, true, 0, -1) != nullptr;
}

void CONTROL_pullToReceiver(MatchPlayer* player) {
    if (!player || player->controller) return;
    MatchPlayer* toucher = BALL_get().lastToucher;
    const TeamRecord& team = TEAM_of(player);
    // With two or more people in the team, the one who just touched the ball keeps his player and
    // another is moved to the receiver. With only one, excluding him would leave nobody to take
    // over.
    if (toucher && toucher->side == player->side && team.humanCount >= 2)
        CONTROL_pullToPlayer(player, toucher);
    else
        CONTROL_pullToPlayer(player, nullptr);
}

} // namespace AI
