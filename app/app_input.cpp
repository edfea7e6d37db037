// In-game input: key presses become the commands of my posts, the keys held
// down, the camera orbit and the voice level become the held controls sent
// every frame, and a click on the lookout map sets a marker.

#include "app/app.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace {

// The diver-choice cycle: random, each in turn, then the present slots.
// `step` is +1 (next) or -1 (previous); an unknown choice counts as the first.
std::int16_t cycleDiverChoice(const game::LobbyState& lobby, int step) {
    // The two fixed choices come first, so the list is never empty and n is at least 2 for the
    // modulo below.
    int list[2 + game::kMaxPlayers] = {-1, -2};
    int n = 2;
    for (int i = 0; i < game::kMaxPlayers; ++i)
        if (lobby.players[static_cast<std::size_t>(i)].present) list[n++] = i;
    int at = 0;
    for (int k = 0; k < n; ++k)
        if (list[k] == lobby.diverChoice) at = k;
    // Adding n keeps the index from going negative. With slots 0 and 2 present the list is -1, -2,
    // 0, 2; one step back from the first gives (0 - 1 + 4) % 4 = 3, which is slot 2.
    return static_cast<std::int16_t>(list[(at + step + n) % n]);
}

}  // namespace

bool App::menuPageOpen() const {
    return menus.isOpen();
}

// Tells how close a moment is to the nearest beat, in the host's song time. The result is either 0
// or between 0.5 and 1, with nothing in between.
float App::beatPulse(double now) const {
    if (!link || link->schedule.entries.empty()) return 0;
    const double t = link->hostTime(now);
    std::vector<song::Beat> beats;
    link->schedule.beatsIn(t - 1.5, t + 1.5, beats);
    double d = 1e9;
    for (const song::Beat& b : beats) d = std::min(d, std::abs(t - b.time));
    if (beats.empty() || d > 0.16) return 0;
    // Falls from 1 on the beat to 0.5 at 0.16 s away; a press 0.08 s early or late gives 0.75.
    return static_cast<float>(1.0 - 0.5 * d / 0.16);
}

// False means the key was not taken: no link, not a press, or a bot is playing. Tab is handled
// before the bot check, so the mouse can be captured and freed while a bot plays.
bool App::onGameKey(int key, int action) {
    if (!link || action != GLFW_PRESS) return false;
    if (key == GLFW_KEY_TAB) {
        mouseCaptured = !mouseCaptured;
        input->setMouseCaptured(mouseCaptured);
        // From here, so the orbit does not jump.
        input->cursorPos(lastCursor[0], lastCursor[1]);
        return true;
    }
    if (bot) return false;

    const game::LobbyState& lobby = link->lobby();
    const game::Snapshot& snap = link->snapshot();
    // The keypad's Enter starts a game or weighs anchor, but only the main Enter counts as ready.
    const bool enter = key == GLFW_KEY_ENTER;
    const bool anyEnter = enter || key == GLFW_KEY_KP_ENTER;
    switch (lobby.phase) {
    case game::LOBBY:
        if (!link->isHost()) break;
        if (key == GLFW_KEY_RIGHT || key == GLFW_KEY_LEFT)
            sendCommand(game::CMD_DIVER_CHOICE, cycleDiverChoice(lobby, key == GLFW_KEY_RIGHT ? 1 : -1));
        if (anyEnter) sendCommand(game::CMD_START);
        break;
    case game::ENDING:
        // A new voyage.
        if (link->isHost() && anyEnter) sendCommand(game::CMD_START);
        break;
    case game::BRIEFING:
        if (key == GLFW_KEY_R || enter) sendCommand(game::CMD_READY);
        break;
    case game::TALLY:
        // The vote is sent counting from 0: key 1 sends 0 and key 2 sends 1. Rope signals below
        // count from 1.
        if (key == GLFW_KEY_1 || key == GLFW_KEY_2) sendCommand(game::CMD_VOTE, static_cast<std::int16_t>(key - GLFW_KEY_1));
        if (key == GLFW_KEY_R || enter) sendCommand(game::CMD_READY);
        break;
    case game::DIVE:
        if (isLocalDiver()) {
            if (key == GLFW_KEY_SPACE && snap.diverState == game::DIVER_UNCONSCIOUS)
                sendCommand(game::CMD_RESCUE_PULL, 0, beatPulse(frameClock));
            if (key == GLFW_KEY_E) sendCommand(game::CMD_TAKE_OR_DROP);
            if (key == GLFW_KEY_C) sendCommand(game::CMD_TOGGLE_LINE);
            // The lamp travels in the held controls.
            if (key == GLFW_KEY_F) controlBase.lamp = controlBase.lamp ? 0 : 1;
            if (key >= GLFW_KEY_1 && key <= GLFW_KEY_4) {
                const int signal = key - GLFW_KEY_1 + 1;
                sendCommand(game::CMD_ROPE_SIGNAL, static_cast<std::int16_t>(signal));
                ropeSignalShown = signal;
                ropeSignalShownAge = 0;
            }
            break;
        }
        {
            // Posts are bits and one player may hold several, so each is tested on its own.
            const std::uint8_t posts = localPosts();
            if (key == GLFW_KEY_SPACE && (posts & game::WINCH)) {
                const float pulse = beatPulse(frameClock);
                sendCommand(game::CMD_WINCH_STROKE, 0, pulse);
                if (!link->schedule.entries.empty()) {
                    // The tap's grade is 2 when closer than 0.08 s to a beat, 1 up to 0.16 s and 0
                    // beyond: 0.1 s off gives a pulse of about 0.69, so 1. The stroke itself is
                    // sent whatever the grade.
                    winchTaps.push_back(WinchTap{link->hostTime(frameClock), pulse > 0.75f ? 2 : pulse > 0 ? 1 : 0});
                    if (winchTaps.size() > 16) winchTaps.erase(winchTaps.begin());
                }
            }
            if (key == GLFW_KEY_B && (posts & game::LOOKOUT)) sendCommand(game::CMD_BELL);
            // The check for a negative slot keeps a player without one from matching a captain
            // slot that is also unset.
            if (link->localSlot() >= 0 && lobby.captainSlot() == link->localSlot()) {
                if (key == GLFW_KEY_H) sendCommand(game::CMD_SILENCE);
                // Only once the diver has been in the water and is back on deck.
                if (anyEnter && snap.diverState == game::DIVER_ON_DECK && snap.entered)
                    sendCommand(game::CMD_WEIGH_ANCHOR);
            }
            if (key == GLFW_KEY_U && (posts & game::BOSUN)) sendCommand(game::CMD_UNLOAD);
            if (key == GLFW_KEY_X) sendCommand(game::CMD_ANSWER);
        }
        break;
    default:
        break;
    }
    return true;
}

void App::gatherInput(float /*dt*/) {
    if (!link) return;
    // Starts from the lasting controls and clears what must be held down, so a key let go stops
    // acting in the next frame.
    game::Control c = controlBase;
    c.stick = {};
    c.hold = c.slack = c.take = c.lower = c.patch = 0;

    double x = 0, y = 0;
    input->cursorPos(x, y);
    const bool menus = menuPageOpen();
    if (!menus) {
        // The camera orbits with the captured cursor, or while the right button is held.
        const float rate = mouseCaptured ? 0.0025f : input->mouseDown(GLFW_MOUSE_BUTTON_RIGHT) ? 0.004f : 0.0f;
        if (rate > 0) {
            cameraYaw -= static_cast<float>(x - lastCursor[0]) * rate * mouseSensitivity;
            cameraPitch =
                std::clamp(cameraPitch + static_cast<float>(y - lastCursor[1]) * rate * mouseSensitivity, -0.6f, 1.3f);
        }
    }
    // Stored even when the camera doesn't turn; otherwise the first frame of a drag would swing it
    // by all the movement since the last one.
    lastCursor[0] = x;
    lastCursor[1] = y;

    const game::LobbyState& lobby = link->lobby();
    const bool dive = lobby.phase == game::DIVE;
    const bool down = input->mouseDown(GLFW_MOUSE_BUTTON_LEFT);
    // A click shorter than a frame is seen only in the frame's events.
    const bool click = (down && !mouseWasDown) || input->mousePressed(GLFW_MOUSE_BUTTON_LEFT);
    if (click && !menus && !mouseCaptured && !bot && lookoutMap.width > 0 && lookoutMap.height > 0 && dive) {
        // u and v run from 0 to 1 across the map. With a half size of 50, u = 0.75 lies 25 to the
        // positive side of centreX.
        const double u = (x - lookoutMap.x) / lookoutMap.width;
        const double v = (y - lookoutMap.y) / lookoutMap.height;
        if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
            const float half = lookoutMap.halfSize;
            sendCommand(game::CMD_MARKER, 0, 0,
                        {static_cast<float>((u - 0.5) * 2.0 * half) + lookoutMap.centreX,
                         static_cast<float>((v - 0.5) * 2.0 * half) + lookoutMap.centreY});
        }
    }
    // Updated under an open menu too, so a button still held when the page closes is not taken for
    // a new click.
    mouseWasDown = down;

    if (!menus && dive && !bot) {
        auto held = [this](int a, int b) { return input->keyDown(a) || input->keyDown(b); };
        if (isLocalDiver()) {
            const float forward = (held(GLFW_KEY_W, GLFW_KEY_UP) ? 1.0f : 0.0f) - (held(GLFW_KEY_S, GLFW_KEY_DOWN) ? 1.0f : 0.0f);
            const float strafe =
                (held(GLFW_KEY_D, GLFW_KEY_RIGHT) ? 1.0f : 0.0f) - (held(GLFW_KEY_A, GLFW_KEY_LEFT) ? 1.0f : 0.0f);
            // Dividing by the length keeps diagonals no faster than straight moves: W and D
            // together give about 0.71 each. With no key down the stick stays zero and nothing is
            // divided by 0.
            const float length = std::hypot(strafe, forward);
            if (length > 0) {
                // Relative to where the camera looks.
                const float f = forward / length, s = strafe / length;
                // At yaw 0, forward gives (0, 1) and right gives (-1, 0).
                c.stick.x = std::sin(cameraYaw) * f - std::cos(cameraYaw) * s;
                c.stick.y = std::cos(cameraYaw) * f + std::sin(cameraYaw) * s;
            }
            c.hold = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT) ? 1 : 0;
            c.facing = cameraYaw;
        } else {
            const std::uint8_t posts = localPosts();
            if (posts & game::WINCH) c.lower = input->keyDown(GLFW_KEY_L) ? 1 : 0;
            if (posts & game::HOSE) {
                c.slack = input->keyDown(GLFW_KEY_Q) ? 1 : 0;
                c.take = input->keyDown(GLFW_KEY_E) ? 1 : 0;
            }
            if (posts & game::BOSUN) c.patch = input->keyDown(GLFW_KEY_P) ? 1 : 0;
        }
    }
    // Filled in outside a dive and under menus as well. The clamp keeps the product within a byte:
    // a level of 0.5 becomes 127, and anything above 1 becomes 255.
    c.voiceLevel = static_cast<std::uint8_t>(std::clamp(voice.levelMeter, 0.0f, 1.0f) * 255.0f);
    // A bot sends its own controls.
    if (!bot) link->setControl(c);
}
