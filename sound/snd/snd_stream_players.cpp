/*
 * Shares a fixed pool of streams among sounds that ask by priority, and keeps looping sounds fed
 * with requests. A start takes a free player or the least important active one, sends its
 * parameters and returns at once; the service later queues the file with the lock released and,
 * for kind 2, tops up the loop. Polling applies changed parameters, reports time and frees a
 * finished kind 1 part, while the service frees a kind 2 player whose requests run dry. The pool
 * must be created before a start can succeed, and destroying it changes a generation that a
 * running service pass checks.
 */
#include "sound/snd/snd_stream_players.h"

#include "sound/snd/snd.h"
#include "sound/snd/snd_module.h"
#include "sound/snd/snd_output.h"
#include "sound/snd/snd_stream.h"
#include "sound/snd/snd_voice.h"

#include <list>
#include <string>
#include <vector>

namespace snd_players {

constexpr int kRequests = 3;
constexpr int kPackets = 45;
constexpr int kRecordBytes = 128;
constexpr int kMaxPlayers = 128; // the handle's low 7 bits name the player
// Indexed like the cases of applyStreamParam. They agree with the parameters each stream is
// created with (send is zeroed there for entry 5), so a new player's sent values already describe
// its stream.
constexpr int32_t kDefaults[9] = {4096, 4096, 0x7FFF, 0, 0, 0, 0xFFFF, 0, 0x7FFF};

struct Player {
    int32_t handle = 0;
    int priority = 0;
    uint32_t age = 0;
    int stream = -1;
    int state = 0; // 0 waiting to start, 1 started
    int32_t firstRequest = 0;
    // The position runs on across the requests of a loop: the request last seen playing, its
    // length, and what the requests before it played.
    int32_t seenRequest = 0;
    int32_t seenLengthMs = 0;
    int64_t playedBeforeMs = 0;
    int kind = 0;
    uint32_t first = 0, second = 0;
    std::string file;
    uint32_t argument = 0;
    bool paused = false;
    // The raw values last sent, before clamping; a later value is compared with these, so an
    // unchanged one costs no call.
    int32_t sent[9] = {};
};

struct Players {
    std::vector<Player> all;
    std::list<int> free, active;
    uint32_t generation = 0; // changes whenever the players are destroyed
};

Players& pl() {
    static Players p;
    return p;
}

struct PlayerLock {
    PlayerLock() { SND_lock(); }
    ~PlayerLock() { SND_unlock(); }
};

int32_t clampTo(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// Applies parameter index i to a stream.
void applyStreamParam(Player& p, uint32_t index, int32_t v) {
    switch (index) {
    case 0:
        SND_setStreamPitch(p.stream, clampTo(v, 0, 0xFFFF));
        break;
    case 1:
        SND_setStreamStretch(p.stream, clampTo(v, 0, 0xFFFF));
        break;
    case 2:
        SND_setStreamVolume(p.stream, -1, float(clampTo(v, 0, 0x7FFF)) / 32767.0f);
        break;
    case 3:
    case 4:
        p.sent[index] = v; // pan and elevation go together
        // Pan wraps as a 16-bit angle, -0x4000 becoming 0xC000, while elevation is held at its
        // ends.
        SND_setStreamPan(p.stream, p.sent[3] & 0xFFFF, clampTo(p.sent[4], -0x4000, 0x3FFF));
        break;
    case 5:
        SND_setStreamSend(p.stream, 0, clampTo(v, 0, 0x7FFF) >> 8);
        break;
    case 6:
        SND_setStreamLowPass(p.stream, clampTo(v, 0, 0xFFFF));
        break;
    case 7:
        SND_setStreamFilter(p.stream, clampTo(v, 0, 0xFFFF));
        break;
    case 8:
        SND_setStreamLevel(p.stream, clampTo(v, 0, 0x7FFF) >> 8);
        break;
    default:
        return;
    }
    p.sent[index] = v;
}

void applyChanged(Player& p, const SndPlayerItem* items, int count) {
    for (int i = 0; items && i < count; ++i)
        if (items[i].index < 9 && items[i].value != p.sent[items[i].index])
            applyStreamParam(p, items[i].index, items[i].value);
}

// Null for a stale handle. A matching handle alone is not enough: a freed player keeps its handle
// until its next start, and one never started has its bare index as handle, so the index must also
// be in the active list.
Player* currentPlayer(int32_t handle) {
    Players& ps = pl();
    const int index = handle & 0x7F;
    if (handle < 0 || index >= int(ps.all.size()) || ps.all[size_t(index)].handle != handle)
        return nullptr;
    Player& p = ps.all[size_t(index)];
    for (int a : ps.active)
        if (a == index) return &p;
    return nullptr;
}

// Stops the stream but keeps it for the next start. The index must be active, or it would stand in
// the free list twice.
void freePlayer(Player& p, int index) {
    SND_stopStream(p.stream);
    if (p.paused) {
        // The next player's stream must sound as the values last sent say.
        SND_setStreamPitch(p.stream, clampTo(p.sent[0], 0, 0xFFFF));
        SND_setStreamVolume(p.stream, -1, float(clampTo(p.sent[2], 0, 0x7FFF)) / 32767.0f);
        p.paused = false;
    }
    pl().active.remove(index);
    pl().free.push_back(index);
}

// The new generation tells a service pass waiting in playUnlocked that its Player references are
// dead.
void destroyPlayers() {
    Players& ps = pl();
    if (ps.all.empty()) return;
    SND_removeService(SND_serviceStreamPlayers);
    for (Player& p : ps.all)
        if (p.stream >= 0) SND_destroyStream(p.stream);
    ps.all.clear();
    ps.free.clear();
    ps.active.clear();
    ++ps.generation;
}

void shutdownPlayers() {
    PlayerLock lock;
    destroyPlayers();
}

// Starts one request with the lock let go (the stream reads the file); module ticks that fall
// in the window wait for the end of the service.
int32_t playUnlocked(int stream, int preroll, const std::string& file, int offset) {
    // A caller may hold the lock more than once, so each level is released and then taken again;
    // one level left would still block others while the file is read.
    const int depth = SND_lockDepth();
    for (int i = 0; i < depth; ++i)
        SND_unlock();
    const int32_t h = SND_playStreamFile(stream, preroll, file.c_str(), offset);
    for (int i = 0; i < depth; ++i)
        SND_lock();
    return h;
}

} // namespace snd_players

using namespace snd_players;

int SND_streamPlayerRecordSize() {
    return kRecordBytes;
}

int SND_createStreamPlayers(void* memory, int bytes, int count) {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    if (!memory || count < 1 || count > kMaxPlayers || bytes < 0) return SND_ERR_BAD_HANDLE;
    PlayerLock lock;
    destroyPlayers();
    // Each player gets an equal part of what follows the records, rounded down to 4 bytes: 10000
    // bytes for 2 players give (10000 - 256) / 2 = 4872. Too little memory makes this small or
    // negative, and the return below tells how much is lacking.
    const int64_t share = ((int64_t(bytes) - int64_t(count) * kRecordBytes) / count) & ~int64_t(3);
    const int need = SND_getStreamBufferSize(kRequests, kPackets);
    if (share < need) return int(share - need);
    Players& ps = pl();
    ps.all.resize(size_t(count));
    SND_addShutdown(shutdownPlayers);
    uint8_t* at = static_cast<uint8_t*>(memory) + int64_t(count) * kRecordBytes;
    SndPlayParams params;
    SND_initPlayParams(&params);
    params.send = 0;
    for (int i = 0; i < count; ++i) {
        Player& p = ps.all[size_t(i)];
        p.handle = i;
        std::copy(kDefaults, kDefaults + 9, p.sent);
        p.stream =
            SND_createStream(&params, kRequests, kPackets, at + int64_t(i) * share, int(share));
        if (p.stream < 0) {
            destroyPlayers(); // no stream slot left: none half made
            return SND_ERR_NO_SLOT;
        }
        ps.free.push_back(i);
    }
    if (SND_addService(SND_serviceStreamPlayers) != SND_OK) {
        destroyPlayers();
        return SND_ERR_NO_SLOT;
    }
    return int(share - need);
}

int SND_stopAllStreams() {
    if (!SND_isInitialised()) return SND_ERR_NOT_RUNNING;
    PlayerLock lock;
    destroyPlayers();
    return SND_OK;
}

void SND_serviceStreamPlayers() {
    PlayerLock lock;
    Players& ps = pl();
    const uint32_t generation = ps.generation;
    SND_holdModuleTicks(true);
    // A copy, because freePlayer changes the active list during the walk, as can starts and stops
    // made while the lock is released.
    std::vector<int> order(ps.active.begin(), ps.active.end());
    for (int index : order) {
        if (ps.generation != generation) break;
        Player& p = ps.all[size_t(index)];
        const int32_t handle = p.handle;
        if (p.state == 0) {
            const int preroll = p.kind == 2 ? 1000 : 0;
            const std::string file = p.file;
            const int32_t r = playUnlocked(p.stream, preroll, file, int(p.first + p.argument));
            // The generation is tested first, since p and index mean nothing once the pool is
            // destroyed. A player stopped or restarted meanwhile no longer answers to the old
            // handle, so its new state is left alone.
            if (ps.generation != generation || !currentPlayer(handle)) continue;
            if (r < 0) {
                // The part could not be queued (no file): the player goes free, so the node's
                // next poll resets it instead of reporting a sound that never plays.
                freePlayer(p, index);
                continue;
            }
            p.firstRequest = r;
            p.state = 1;
        } else if (p.kind == 2) {
            SndStreamStatus st{};
            if (SND_getStreamStatus(p.stream, &st) != SND_OK) continue;
            if (st.pending == 0) {
                // A loop keeps requests queued ahead of it: none left means its file gave
                // nothing, so the node's next poll resets it.
                freePlayer(p, index);
                continue;
            }
            // One loop part per pass: with the intro alone pending, the next passes bring it to 2
            // and then 3. The result is not read, as a file that fails shows up as pending falling
            // to 0.
            if (st.pending < kRequests)
                playUnlocked(p.stream, 0, std::string(p.file), int(p.second + p.argument));
        }
    }
    SND_holdModuleTicks(false);
}

int32_t SND_streamPlayerStart(int kind, int priority, uint32_t first, uint32_t second,
                              const char* file, uint32_t argument, const SndPlayerItem* items,
                              int count, int32_t* msLeft, int32_t* msPlayed) {
    PlayerLock lock;
    Players& ps = pl();
    if ((kind != 1 && kind != 2) || ps.all.empty() || !file || !*file) return SND_ERR_NO_SLOT;
    int index = -1;
    if (!ps.free.empty()) {
        index = ps.free.front();
        ps.free.pop_front();
        ps.active.push_back(index);
    } else {
        // With none free, the lowest priority below the asked one is taken, the oldest among
        // equals. Asking 5 with players at 3, 3 and 5 takes the older 3; asking 3 gets none. The
        // one taken is already in the active list.
        for (int a : ps.active) {
            const Player& q = ps.all[size_t(a)];
            if (q.priority >= priority) continue;
            if (index < 0) {
                index = a;
                continue;
            }
            const Player& b = ps.all[size_t(index)];
            if (q.priority < b.priority || (q.priority == b.priority && q.age < b.age)) index = a;
        }
        if (index < 0) return SND_ERR_NO_SLOT;
        Player& taken = ps.all[size_t(index)];
        SND_stopStream(taken.stream);
        // sent still holds what was set before the pause, and the comparison below relies on the
        // stream matching it.
        if (taken.paused) {
            SND_setStreamPitch(taken.stream, clampTo(taken.sent[0], 0, 0xFFFF));
            SND_setStreamVolume(taken.stream, -1,
                                float(clampTo(taken.sent[2], 0, 0x7FFF)) / 32767.0f);
        }
    }
    Player& p = ps.all[size_t(index)];
    // Counts up above the 7 index bits so older handles go stale: player 5 starts as 133, then
    // 261. The mask drops the top bits first, so the handle stays positive however often the
    // player is reused.
    p.handle = (p.handle & 0x3FFFFFFF) + 128;
    p.priority = priority;
    p.age = SND_tickCount();
    p.kind = kind;
    p.first = first;
    p.second = second;
    p.file = file;
    p.argument = argument;
    p.state = 0;
    p.firstRequest = 0;
    p.seenRequest = 0;
    p.seenLengthMs = 0;
    p.playedBeforeMs = 0;
    p.paused = false;
    // Parameters not given fall back to the defaults rather than the last sound's values; of two
    // items with one index the later wins.
    int32_t values[9];
    std::copy(kDefaults, kDefaults + 9, values);
    for (int i = 0; items && i < count; ++i)
        if (items[i].index < 9) values[items[i].index] = items[i].value;
    for (uint32_t i = 0; i < 9; ++i)
        if (values[i] != p.sent[i]) applyStreamParam(p, i, values[i]);
    if (msLeft) *msLeft = 0x7FFFFFFF;
    if (msPlayed) *msPlayed = 0;
    return p.handle;
}

void SND_streamPlayerStop(int32_t handle) {
    PlayerLock lock;
    if (Player* p = currentPlayer(handle)) freePlayer(*p, handle & 0x7F);
}

// sent is left alone, so freePlayer and a start that takes this player can restore its pitch and
// volume.
void SND_streamPlayerPause(int32_t handle) {
    PlayerLock lock;
    Player* p = currentPlayer(handle);
    if (!p) return;
    SND_setStreamVolume(p->stream, -1, 0.0f);
    SND_setStreamPitch(p->stream, 0);
    p->paused = true;
}

void SND_streamPlayerResume(int32_t handle, int32_t pitch, int32_t volume) {
    PlayerLock lock;
    Player* p = currentPlayer(handle);
    if (!p) return;
    p->sent[0] = pitch;
    p->sent[2] = volume;
    SND_setStreamPitch(p->stream, clampTo(pitch, 0, 0xFFFF));
    SND_setStreamVolume(p->stream, -1, float(clampTo(volume, 0, 0x7FFF)) / 32767.0f);
    p->paused = false;
}

int32_t SND_streamPlayerPoll(int32_t handle, const SndPlayerItem* items, int count, int32_t* msLeft,
                             int32_t* msPlayed) {
    PlayerLock lock;
    Player* p = currentPlayer(handle);
    if (!p) return 0;
    SndStreamStatus st{};
    SND_getStreamStatus(p->stream, &st);
    // A kind 1 player ends when nothing is pending, but before the service has started it an empty
    // stream is expected. Kind 2 is ended by the service, so it counts as playing here.
    if (p->state == 0 || st.pending > 0 || p->kind == 2) {
        applyChanged(*p, items, count);
        if (msLeft && msPlayed) {
            SndStreamPosition pos{};
            if (st.firstHandle > 0 && SND_getStreamPosition(st.firstHandle, &pos) == SND_OK) {
                // A new first request means the last one ended, so its length joins the total: 500
                // ms into a loop part after a 3000 ms intro reports 3500.
                if (st.firstHandle != p->seenRequest) {
                    if (p->seenRequest != 0) p->playedBeforeMs += p->seenLengthMs;
                    p->seenRequest = st.firstHandle;
                }
                p->seenLengthMs = pos.msPlayed + pos.msLeft;
                const int64_t played = p->playedBeforeMs + pos.msPlayed;
                *msLeft = pos.msLeft;
                *msPlayed = int32_t(played < 0x7FFFFFFF ? played : 0x7FFFFFFF);
            } else {
                *msLeft = 0x7FFFFFFF;
                *msPlayed = 0;
            }
        }
        return 1;
    }
    freePlayer(*p, handle & 0x7F);
    return 0;
}

int SND_streamPlayerCount() {
    PlayerLock lock;
    return int(pl().all.size());
}

int SND_streamPlayersActive() {
    PlayerLock lock;
    return int(pl().active.size());
}
