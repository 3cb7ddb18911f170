/*
 * Overrides a camera view in place, either from the eyes of the controlled ball owner or as a
 * freely flown camera. Both settle eye, heading and pitch first and then call AimAt, which derives
 * the target from them. The first-person look lives in one shared state: a reset gives it a
 * starting direction, and each update turns it by the stick and copies it into the view. The free
 * camera instead takes its angles from the view it is given.
 */
#include "pres/camera/first_person.h"

#include "match/ball.h"
#include "match/controller_record.h"
#include "match/match_player.h"
#include "match/match_state.h"
#include "match/pitch.h"
#include "port/input/input_device.h"
#include "pres/camera_control.h"
#include "pres/camera_view.h"
#include "pres/match_pres_services.h"
#include "pres/replay.h"

#include <cmath>
#include <cstring>

namespace first_person_detail {

constexpr float kFirstPersonPi = 3.14159265358979f;
constexpr int kMouseDevice = 0, kKeyboardDevice = 1;
FirstPersonState gFirstPerson{};
KeyMouseDevice gDevice;

// The followed player: the first controlled player of each side with a human; side 1 wins.
const AI::MatchPlayer* controlledPlayer() {
    const AI::MatchPlayer* found = nullptr;
    for (int side = 0; side < 2; ++side) {
        const AI::TeamRecord& team = AI::MATCH_team(side);
        if (team.humanCount < 1) continue;
        for (int i = 0; i < team.count && i < 11; ++i) {
            if (team.players[i] && team.players[i]->controller) {
                // This break leaves only the inner loop, so a find on side 1 overwrites the one
                // from side 0.
                found = team.players[i];
                break;
            }
        }
    }
    return found;
}

} // namespace first_person_detail

using namespace first_person_detail;

FirstPersonState& CAMERA_firstPersonState() {
    return gFirstPerson;
}

KeyMouseDevice& CAMERA_keyMouse() {
    return gDevice;
}

void CAMERA_resetFirstPerson(const AI::MatchPlayer* owner) {
    gFirstPerson.pitch = 0.0f;
    const int phase = AI::MATCH_state().phase;
    if (phase == AI::PHASE_KICK_OFF || phase == AI::PHASE_PERIOD_START || !owner) {
        // Heading -pi/2 looks along +x: its sine is -1, so AimAt puts the target at eye x plus the
        // distance. A null owner has to end here, because the code below reads his side.
        gFirstPerson.yaw = -kFirstPersonPi * 0.5f;
        return;
    }
    Vector3 point = AI::BALL_get().position;
    if (phase != AI::PHASE_IN_PLAY) {
        const float L = AI::FIELD_get().halfLength;
        point = Vector3{0.0f, 0.0f, AI::MATCH_team(owner->side).direction == 1 ? -L : L};
    }
    // The angle comes in turns, so 0.25 gives pi + pi/2. The half turn is added because heading
    // runs from the target back to the eye, opposite to the look.
    gFirstPerson.yaw =
        kFirstPersonPi + 2.0f * kFirstPersonPi * AI::PLAYER_getAngleToPoint(owner, point);
}

void CAMERA_firstPersonView(CameraView* view) {
    // Cleared first, so each early return leaves the view untouched and marked as not the
    // player's.
    gFirstPerson.active = 0;
    if (!view || AI::MATCH_state().phase != AI::PHASE_IN_PLAY || NIS_isOnScreen() ||
        REPLAY_isPlaying())
        return;
    const AI::MatchPlayer* player = controlledPlayer();
    if (!player || !player->controller || AI::BALL_get().owner != player) return;
    const Vector3& p = AI::PLAYER_getPosition(player);
    view->eye[0] = p.x;
    view->eye[1] = p.y + 96.0f;
    view->eye[2] = p.z;
    view->lens = 1.0471976f;
    // A setting of 0 gives a factor of 1, and 20 gives 2.
    const float s = float(SETTINGS_getIntDefault("FPS_VIEW/SENSITIVITY", 0)) * 0.05f + 1.0f;
    const AI::ControllerRecord& c = *player->controller;
    if (c.magnitude > 0.0f) {
        // Direction is in turns and alone steers; magnitude merely has to be above zero. At factor
        // 1, direction 0 lowers yaw by 0.01 radians a call, which turns right, and 0.25 moves
        // pitch by 0.01.
        const float d = 2.0f * kFirstPersonPi * c.direction;
        gFirstPerson.yaw -= std::cos(d) * s * 0.01f;
        const float step = std::sin(d) * s * 0.01f;
        gFirstPerson.pitch += SETTINGS_getIntDefault("FPS_VIEW/INVERT_Y", 0) != 0 ? -step : step;
    }
    view->heading = gFirstPerson.yaw;
    view->pitch = gFirstPerson.pitch;
    view->nearPlane = 0.0f;
    view->AimAt(100.0f);
    gFirstPerson.active = 1;
}

void KeyMouseDevice::Poll() {
    dx_ = dy_ = 0;
    buttons_ = 0;
    std::memset(keys_, 0, sizeof keys_);
    if (!port::input::isOpen()) return;
    uint8_t mouse[port::input::kMouseStateBytes] = {};
    // Wiping after a failed read makes it count as no key held, whatever the buffer contains.
    if (port::input::readState(kKeyboardDevice, keys_, sizeof keys_) != port::input::READ_OK)
        std::memset(keys_, 0, sizeof keys_);
    if (port::input::readState(kMouseDevice, mouse, sizeof mouse) != port::input::READ_OK)
        std::memset(mouse, 0, sizeof mouse);
    int32_t mx = 0, my = 0;
    std::memcpy(&mx, mouse, 4);
    std::memcpy(&my, mouse + 4, 4);
    // The mouse moves by whole steps and a half again, as the cursor-centring reading gave it.
    dx_ = mx * 3 / 2;
    // Whole-number division drops the half toward zero: 1 stays 1, 3 becomes 4 and -3 becomes -4.
    dy_ = my * 3 / 2;
    const bool left = mouse[12] & 0x80, right = mouse[13] & 0x80;
    const auto set = [this](uint32_t bit, bool on) {
        if (on) buttons_ |= bit;
    };
    set(BUTTON_SELECT, Key(0x1C) || Key(0x39) || Key(0x9C));
    set(BUTTON_BACK, Key(0x30) || Key(0x2E) || Key(0x01) || Key(0x0E));
    set(BUTTON_SHIFT, right || Key(0x2A) || Key(0x36));
    set(BUTTON_CTRL, Key(0x1D) || Key(0x9D));
    set(BUTTON_Z, Key(0x2C));
    set(BUTTON_X, Key(0x2D));
    set(BUTTON_MOUSE_LEFT, left);
    set(BUTTON_MOUSE_RIGHT, right);
    set(BUTTON_LEFT, Key(0xCB) || Key(0x1E));
    set(BUTTON_RIGHT, Key(0xCD) || Key(0x20));
    set(BUTTON_DOWN, Key(0xD0) || Key(0x11));
    set(BUTTON_UP, Key(0xC8) || Key(0x1F));
    // Digits 0..9: scan codes 0x0B, 0x02..0x0A.
    for (int digit = 0; digit < 10; ++digit)
        set(uint32_t(BUTTON_DIGIT_0) << digit, Key(digit == 0 ? 0x0B : 0x01 + digit));
}

int KeyMouseDevice::ArrowX() const {
    const bool l = Key(0xCB), r = Key(0xCD);
    return l && !r ? -255 : r && !l ? 255 : 0;
}

int KeyMouseDevice::ArrowY() const {
    const bool u = Key(0xC8), d = Key(0xD0);
    return u && !d ? 255 : d && !u ? -255 : 0;
}

void CAMERA_freeCamera(CameraView* v) {
    if (!v) return;
    KeyMouseDevice& k = gDevice;
    k.Poll();
    const uint32_t b = k.Buttons();
    const bool dragging = (b & KeyMouseDevice::BUTTON_MOUSE_LEFT) != 0;
    // The angles are negated here and back again below, so in effect mouse dx lowers heading and
    // dy raises pitch; a dx of 100 turns by 0.08 radians. While the left button is held the angles
    // stay and the mouse moves the eye instead.
    float y = -v->heading, q = -v->pitch;
    if (!dragging) {
        q -= float(k.MouseDY()) * 0.0008f;
        y += float(k.MouseDX()) * 0.0008f;
    }
    const float h = -y, p = -q;
    const float F[3] = {-std::cos(p) * std::sin(h), std::sin(p), -std::cos(p) * std::cos(h)};
    const float R[3] = {std::cos(h), 0.0f, -std::sin(h)};
    const float a = dragging ? float(-k.MouseDY()) : float(k.ArrowY());
    const float c = dragging ? float(k.MouseDX()) : float(k.ArrowX());
    float M[3] = {0.0f, 0.0f, 0.0f};
    const bool shift = (b & KeyMouseDevice::BUTTON_SHIFT) != 0;
    if (a != 0.0f) {
        for (int i = 0; i < 3; ++i)
            M[i] = 1.2f * a * F[i];
    } else if (!shift) {
        // Reached only when arrows or drag gave no forward step: the buttons then move the eye by
        // one unit, BUTTON_DOWN being the forward one. Without a drag, an up arrow takes the
        // branch above and moves 1.2 x 255 = 306 units along F.
        const float sign = (b & KeyMouseDevice::BUTTON_DOWN) ? 1.0f
                           : (b & KeyMouseDevice::BUTTON_UP) ? -1.0f
                                                             : 0.0f;
        for (int i = 0; i < 3; ++i)
            M[i] = sign * F[i];
    }
    if (c != 0.0f) {
        for (int i = 0; i < 3; ++i)
            M[i] += 1.2f * c * R[i];
    } else if (!shift) {
        const float sign = (b & KeyMouseDevice::BUTTON_LEFT)    ? -1.0f
                           : (b & KeyMouseDevice::BUTTON_RIGHT) ? 1.0f
                                                                : 0.0f;
        for (int i = 0; i < 3; ++i)
            M[i] += sign * R[i];
    }
    if (b & KeyMouseDevice::BUTTON_Z) M[1] -= 5.0f;
    if (b & KeyMouseDevice::BUTTON_X) M[1] += 5.0f;
    v->heading = h;
    v->pitch = p;
    v->lens = 1.0471976f;
    for (int i = 0; i < 3; ++i)
        v->eye[i] += M[i];
    v->AimAt(500.0f);
    v->nearPlane = 2.0f;
    v->farPlane = 6000.0f;
}
