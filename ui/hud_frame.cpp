// The HUD of one frame and the small functions every screen shares: the
// scale, the time text and the key-cap labels.

#include "ui/hud.hpp"
#include "ui/voyage_screens.hpp"

#include "text/texts.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ui {

float hudScaleFor(glm::vec2 size) {
    // The screens are laid out for 1600 x 900: fitted inside the window, so
    // a narrow one scales by its width; never below 0.6, to stay readable.
    return std::max(std::min(size.y / 900.0f, size.x / 1600.0f), 0.6f);
}

bool noMicrophone(std::string_view voiceLabel) {
    static const std::string notice = text::upperCase(text::noMicNotice(""));
    return voiceLabel.starts_with(notice);
}

void appendMinSec(std::string& out, double seconds) {
    // A deadline from the host can be anything: clamp before converting.
    double s = seconds > 0.0 ? std::trunc(seconds) : 0.0;
    if (!(s < 2147483647.0)) s = 2147483647.0;
    const auto whole = static_cast<std::int32_t>(s);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, whole / 60);
    *r.ptr++ = ':';
    const std::int32_t rest = whole % 60;
    *r.ptr++ = char('0' + rest / 10);
    *r.ptr++ = char('0' + rest % 10);
    out.append(buf, r.ptr);
}

std::string formatMinSec(double seconds) {
    std::string out;
    appendMinSec(out, seconds);
    return out;
}

std::string keyLabel(int key, const KeyNameFn& layoutName) {
    std::string name;
    if (key == key::Space) {
        name = "ESPACE";
    } else if (key >= key::Digit0 && key <= key::Digit0 + 9) {
        name = char(key);
    } else if (key >= key::A && key <= key::A + 25) {
        const char* given = layoutName ? layoutName(key) : nullptr;
        name = given && *given ? text::upperCase(given) : std::string(1, char(key));
    } else if (key == key::Escape) {
        name = "ÉCHAP";
    } else if (key == key::Enter) {
        name = "ENTRÉE";
    } else if (key == key::Tab) {
        name = "TAB";
    } else if (key >= key::F1 && key <= key::F12) {
        name = "F" + std::to_string(key - key::F1 + 1);
    } else if (key == key::LeftShift) {
        name = "MAJ";
    }
    return "[" + name + "]";
}

const game::PlayerSlot* HudView::localPlayer() const {
    if (!lobby || localSlot < 0 || localSlot >= game::kMaxPlayers) return nullptr;
    return &lobby->players[static_cast<std::size_t>(localSlot)];
}

std::uint8_t HudView::localPart() const {
    const game::PlayerSlot* me = localPlayer();
    return me && me->voice <= 2 ? me->voice : 0;
}

namespace {

void drawToasts(Hud& hud, const HudView& view) {
    if (!view.toasts || view.toasts->empty()) return;
    const float s = hud.scale, W = hud.width(), H = hud.height();
    const float g = 27.0f * s;
    float y = 0.17f * H;
    const std::uint8_t phase = view.lobby->phase;
    if (phase == game::DIVE) {
        // Under the gauges and the tide line (and the diver's compass at the
        // bottom), which a low window brings below 0.17 H.
        const bool compass = view.localDiver && view.snapshot->diverState == game::DIVER_ON_BOTTOM;
        y = std::max(y, (compass ? 168 : 120) * s);
    } else if (phase == game::LOBBY || phase == game::BRIEFING || phase == game::TALLY || phase == game::ENDING) {
        // Between dives the panel's headings fill the top: the notices
        // stack up from the window's foot instead.
        y = H - 2 * s - 1.35f * g + 4 * s - float(view.toasts->size() - 1) * 1.5f * g;
    }
    for (const Toast& t : *view.toasts) {
        const float alpha = std::clamp(7.0f - t.age, 0.0f, 1.0f);
        const float w = hud.textWidth(t.text, g);
        hud.canvas().fillRect((W - w) / 2 - 12 * s, y - 4 * s, w + 24 * s, 1.35f * g, {0, 0, 0, 0.5f * alpha});
        hud.drawTextCentered(y, t.text, fadeColour(colour::cream, alpha), g);
        y += 1.5f * g;
    }
}

}  // namespace

void drawHud(Hud& hud, const HudView& view) {
    const float W = hud.width(), H = hud.height();
    hud.scale = hudScaleFor({W, H});
    hud.runTime = view.runTime;
    hud.map = LookoutMap{};
    hud.map.width = hud.map.height = 0;
    if (view.lookoutMap) {
        view.lookoutMap->x = view.lookoutMap->y = 0;
        view.lookoutMap->width = view.lookoutMap->height = 0;
    }
    const float s = hud.scale;
    // The guide and calibration screens draw themselves.
    if (view.mode >= 2) return;
    if (view.mode != 1 || !view.lobby || !view.snapshot || !view.wreck || !view.schedule) {
        if (!view.menuOpen) hud.drawTextCentered(0.5f * H, "...", colour::cream, 34 * s);
        return;
    }
    if (view.dangerFlash > 0) {
        const glm::vec4 band{0.9f, 0.1f, 0.05f, view.dangerFlash * 0.35f};
        hud.canvas().fillRect(0, 0, W, 18 * s, band);
        hud.canvas().fillRect(0, H - 18 * s, W, 18 * s, band);
    }
    switch (view.lobby->phase) {
    case game::LOBBY: drawLobby(hud, view); break;
    case game::BRIEFING: drawBriefing(hud, view); break;
    case game::DIVE: drawDive(hud, view); break;
    case game::TALLY: drawTally(hud, view); break;
    case game::ENDING: drawEnding(hud, view); break;
    default: break;
    }
    drawToasts(hud, view);
    if (!view.clockSynced) hud.drawTextCentered(110 * s, "SYNCHRO...", colour::grey, 23 * s);
}

}  // namespace ui
