// The latency calibration pages: a panel with a title, one or two
// paragraphs and a key line.

#include "ui/guide_screen.hpp"

#include "text/texts.hpp"

#include <algorithm>

// Draws one calibration page in two stages. The page number first chooses the title, up to two
// paragraphs and the key line, held in three scratch strings. These are then drawn from top to
// bottom, each wrapped block starting at the y the previous one returned. The key line's height is
// fixed beforehand, because the limits that keep the paragraphs above it derive from it.
#define NB "\u00a0"

namespace ui {

namespace {

const glm::vec4 kKeyLine{0.72f, 0.7f, 0.62f, 1.0f};

}  // namespace

void drawCalibration(Hud& hud, const CalibrationView& view) {
    const float E = hud.scale, W = hud.width(), H = hud.height();
    const float left = W / 2 - 420 * E;
    // 560 high, or what a low window leaves; the key line keeps to its foot.
    const float panelHeight = std::min(560 * E, H - 80 * E);
    hud.drawPanel(left, 70 * E, 840 * E, panelHeight, 0.72f);
    // At scale 1, a window 720 high gives a panel of 560 and keys at 570. At 600 high the panel
    // shrinks to 520 and the keys rise to 530, still 60 above its foot.
    const float keysY = std::min(570 * E, 70 * E + panelHeight - 60 * E);
    // Top of the lowest 23-unit line that still ends 6 units above the keys: with keys at 570, 570
    // - 6 - 29.9 is about 534.1. The 0.01 is slack for rounding.
    const float last = keysY - 6 * E - 1.3f * 23 * E + 0.01f;

    std::string_view title;
    glm::vec4 titleColour = colour::gold;
    // All three texts stay in use until the end of the function, so each needs its own scratch
    // slot. The slots may hold earlier text, and keys is built purely by appending, hence the
    // clears below.
    std::string& first = hud.scratch(0);
    std::string& second = hud.scratch(1);
    std::string& keys = hud.scratch(2);
    float firstSize = 27 * E;
    first.clear();
    second.clear();
    keys.clear();
    const int ms = roundedMs(view.voiceLatency);
    if (view.page == 0) {
        title = "BIENVENUE À BORD";
        first = "Avant de prendre la mer, calibre ton oreille" NB ": le jeu mesure le délai de ton micro et de ton "
                "casque (ou de tes haut-parleurs). Ça prend une minute.";
        hud.appendKeyLabel(keys, key::Enter);
        keys += " CONTINUER   ";
        hud.appendKeyLabel(keys, key::Escape);
        keys += " PLUS TARD";
    } else if (view.page == 1) {
        title = "LE CALIBRAGE";
        firstSize = 23 * E;
        first = "À quoi ça sert" NB ": l'équipage pompe en chantant, et chaque coup de pompe attend ta voix pile "
                "dessus. Le coup met un peu de temps à sortir de ton casque, et ta voix à revenir par le micro" NB
                "; ce délai dépend de ton matériel. Le calibrage le mesure, pour que le jeu juge ton chant à "
                "l'heure.";
        second = text::calibrationHowTo(12);
        hud.appendKeyLabel(keys, key::Enter);
        keys += " COMMENCER   ";
        hud.appendKeyLabel(keys, key::Escape);
        keys += " RETOUR";
    } else {
        if (view.latencyKept) {
            title = "C'EST RÉGLÉ";
            titleColour = colour::green;
            first = text::latencyKept(ms);
        } else {
            title = "PAS DE MESURE";
            first = text::latencyNotMeasured(ms);
        }
        second = "Pour recalibrer" NB ": CALIBRER, dans le menu de départ. Pour l'ajuster à la main" NB
                 ": RÉGLAGES, puis DÉLAI VOIX.";
        hud.appendKeyLabel(keys, key::Enter);
        keys += " CONTINUER";
    }

    const float titleSize = 52 * E;
    const float tw = hud.canvas().measureText(title, titleSize, kFontDisplay);
    hud.drawTextOutlined((W - tw) / 2, 95 * E, title, titleColour, titleSize);
    float y = hud.drawWrapped(left + 40 * E, 200 * E, 760 * E, first, colour::cream, firstSize,
                              keysY - 6 * E - 1.3f * firstSize + 0.01f);
    // Page 0 leaves second empty, so y stays under the first paragraph and the microphone notice
    // follows without a hole.
    if (!second.empty()) y = hud.drawWrapped(left + 40 * E, y + 18 * E, 760 * E, second, colour::cream, 23 * E, last);
    // Without a microphone there is nothing to measure: say so before the
    // player starts, the key line shows the way out.
    if (view.page != 3 && noMicrophone(view.voiceLabel)) {
        y = hud.drawWrapped(left + 40 * E, y + 18 * E, 760 * E, view.voiceLabel, colour::red, 23 * E, last);
        hud.drawWrapped(left + 40 * E, y, 760 * E,
                        "Sans micro, le calibrage n'entend pas ta voix" NB ": branche-en un et relance le jeu, ou "
                        "calibre plus tard.",
                        colour::red, 23 * E, last);
    }
    hud.drawTextCentered(keysY, keys, kKeyLine, 0.8f * 34 * E);
}

}  // namespace ui
