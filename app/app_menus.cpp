// The App's side of the menus: the hooks and the session binding it hands
// them, its own rows on the title and settings pages, the status line, the
// painter over the renderer, and the key and character callbacks.

#include "app/app.hpp"
#include "app/menu_painter.hpp"

#include "platform/clipboard.hpp"
#include "text/texts.hpp"
#include "text/to_french.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace {

// The game's web page, offered after an update.
const std::string kWebPage = VN_WEB_PAGE;

// An address with no "://" comes back whole; otherwise the + 3 steps over the separator itself, so
// the text starts at the host.
std::string withoutScheme(const std::string& address) {
    const std::size_t at = address.find("://");
    return at == std::string::npos ? address : address.substr(at + 3);
}

// In-game keys go to the game client's handler once the App has one.
constexpr int kCalibrateItem = 101;
constexpr int kVoiceDelayItem = 102;
constexpr int kGuideItem = 103;
constexpr int kUpdateItem = 105;  // on the title page
// Shares 105 with kUpdateItem. That works because addMenuRows puts the two rows on different
// pages; on one page the ids would collide, and the busy filter there keeps rows by that id.
constexpr int kLyricsItem = 105;  // on the settings page
constexpr int kWebPageItem = 106;

}  // namespace

// ---------------------------------------------------------------- painter

float MenuPainter::textWidth(const std::string& text, float size) {
    // The title is recognised by its text, not by a flag. The width is taken after toFrench and at
    // size / 0.7, as drawText does for text that is not verbatim, so layout and drawing agree.
    const int font = text == title_ ? render::kFontDisplay : render::kFontBody;
    return renderer_->measureText(ui::toFrench(text), size / 0.7f, font);
}

// Verbatim text skips both toFrench and the title font, so a typed string equal to the title still
// gets the body font. A size of 14 becomes 20 px, and y moves up by 0.26 * 20 = 5.2.
void MenuPainter::drawText(const std::string& text, float x, float y, float size, ui::Rgb colour, bool verbatim) {
    const float px = size / 0.7f;
    const int font = !verbatim && text == title_ ? render::kFontDisplay : render::kFontBody;
    renderer_->drawText(*front_, x, y - 0.26f * px, verbatim ? text : ui::toFrench(text), glm::vec4(colour, 1.0f), px,
                        font);
}

// Panels go to the back list, which drawMenus appends before the front one, so text lies over them
// whatever order the menus draw in.
void MenuPainter::fillPanel(const ui::Rect& r, ui::Rgb colour) {
    renderer_->fillRect(*back_, r.x, r.y, r.w, r.h, glm::vec4(colour, 0.92f));
}

void MenuPainter::fillSolid(const ui::Rect& r, ui::Rgb colour) {
    renderer_->fillRect(*front_, r.x, r.y, r.w, r.h, glm::vec4(colour, 1.0f));
}

// ---------------------------------------------------------------- set-up

void App::initMenus() {
    ui::GameMenuHooks hooks;
    hooks.playSolo = [this] {
        menus.close();
        startGuide(false);
    };
    hooks.resume = [] {};  // the menus close themselves
    hooks.mainMenu = [this] { leaveGame(); };
    hooks.quit = [this] { window.requestClose(); };
    // Runs on a change and applies it at once without saving; settingsCommitted below is the hook
    // that writes the settings.
    hooks.settingsChanged = [this](const ui::GameSettings& s) {
        setMasterVolumes();
        mouseSensitivity = s.mouseSensitivity;
    };
    hooks.settingsCommitted = [this](const ui::GameSettings&) { saveSettings(); };
    hooks.pageBuilt = [this](int id, ui::Page& page) { addMenuRows(id, page); };

    menus.window = &window;
    menus.setup("VARNOLET", std::string("V") + programVersion(), std::move(hooks));
    menus.pauseTitle = "PAUSE";
    menus.statusLine = [this] { return menuStatusLine(); };

    ui::SessionBindingDesc desc;
    desc.port = kGamePort;
    desc.showCode = !rendezvous.empty();
    desc.statusSeconds = 6.0f;
    desc.onHostStarted = [this] { startGame(true); };
    desc.onJoined = [this] {
        startGame(false);
        saveSettings();
    };
    // Whatever the reason, the link is dropped and the mode goes back to Menus, so no game mode is
    // left running without its link.
    desc.onClosed = [this](net::Reason) {
        dropLink();
        mode = Menus;
    };
    // With no session the binding stays unattached and the menus still work. showMain comes last,
    // once the hooks, the status line and the binding are in place.
    if (session) binding.attach(menus, *session, std::move(desc));
    menus.showMain();
}

bool App::updateBusy() const {
    // A restart that was tried and failed gives the menus back.
    if (!updater || !updateStarted || installTried) return false;
    // Read once, so that the three comparisons judge the same value even if the updater moves on
    // in between.
    const int state = updater->state.load();
    return state == update::Updater::Downloading || state == update::Updater::Installing ||
           state == update::Updater::Installed;
}

// Called through the pageBuilt hook with the page being built. Rows land at the page's insertion
// point, so the insertAfter and insertBefore calls decide the order and must precede the rows they
// place.
void App::addMenuRows(int pageId, ui::Page& page) {
    if (pageId == ui::pages::Main) {
        for (ui::Item& item : page.items)
            if (item.id == ui::items::PlaySolo) item.label = "S'ENTRAÎNER";
        page.insertAfter(ui::items::PlaySolo);
        page.button(kCalibrateItem, "CALIBRER", [this] {
            menus.close();
            if (calibrated)
                startGuide(true);
            else
                openCalibration();
        });
        page.insertBefore(ui::items::PlaySolo);
        const bool busy = updateBusy();
        if (args.justUpdated && !busy) {
            // The row shows the short address but copies the full one. The copy time is kept only
            // if the clipboard took the text, so a failed copy does not show as done.
            ui::Item& item = page.button(kWebPageItem, withoutScheme(kWebPage), [this] {
                if (platform::copyToClipboard(kWebPage)) linkCopiedAt = menus.now();
            });
            // Captured by value, so the label depends on when the page was built. Copied at 10.0,
            // a page built at 11.5 says COPIÉ and one built at 12.0 says COPIER. A copy made after
            // the build gives a negative difference and shows COPIÉ at once.
            const double builtAt = page.now;
            item.valueText = [this, builtAt](bool) {
                return std::string(builtAt - linkCopiedAt < 2.0 ? "COPIÉ" : "COPIER");
            };
            item.labelWidth = 352;
        }
        if (updater) {
            // The callbacks keep this raw pointer, so the updater must outlive the page's rows.
            update::Updater* u = updater.get();
            switch (u->state.load()) {
            case update::Updater::Available:
                page.button(kUpdateItem, text::updateTitle(u->release().version), [u] { u->startUpdate(); });
                break;
            case update::Updater::Failed:
                page.button(kUpdateItem, "RÉESSAYER", [u] { u->startUpdate(); });
                break;
            case update::Updater::Downloading:
                // The cast cuts the fraction: a progress of 0.426 shows as 42. The null action
                // leaves the row as a plain display.
                page.button(kUpdateItem, text::downloadProgress(static_cast<int>(u->progress.load() * 100.0f)), nullptr);
                break;
            case update::Updater::Installing:
            case update::Updater::Installed:
                page.button(kUpdateItem, "INSTALLATION...", nullptr);
                break;
            default:
                break;
            }
        }
        if (busy) {
            // While an update runs, the other rows go, the standard ones included. Erasing shifts
            // the indices, so the insertion point is reset afterwards.
            std::erase_if(page.items, [](const ui::Item& item) { return item.id != kUpdateItem; });
            page.insertPos = -1;
        }
        return;
    }
    if (pageId == ui::pages::Settings) {
        page.insertBefore(ui::items::Back);
        // The value is held in seconds, 0 to 0.4 in steps of 0.01, and shown in milliseconds: 0.12
        // reads as 120. Each change goes to the voice first, then to the menus.
        ui::Item& delay = page.slider(kVoiceDelayItem, "DÉLAI VOIX", &voiceLatency, 0.0f, 0.4f, 0.01f, 2, [this] {
            voice.setVoiceLatency(voiceLatency);
            menus.settingsChanged();
        });
        delay.formatValue = [](float v) { return std::to_string(std::lround(v * 1000.0f)) + "\u00A0ms"; };
        page.toggle(kGuideItem, "GUIDE", &guideTune, [this] { menus.settingsChanged(); });
        // The slider works on a float while lyricsSize is an integer, so the callback rounds
        // lyricsSlider into it. The stops are 0, 1 and 2.
        ui::Item& lyrics = page.slider(kLyricsItem, "PAROLES", &lyricsSlider, 0.0f, 2.0f, 1.0f, 0, [this] {
            lyricsSize = static_cast<int>(std::lround(lyricsSlider));
            menus.settingsChanged();
        });
        lyrics.formatValue = [](float v) { return std::string(text::sizeName(static_cast<int>(std::lround(v)))); };
    }
}

// The first match wins: statusText, then the updater's state, then the news line, then the
// microphone. A failed update therefore hides the news line. The update and news lines appear in
// the main menu alone.
std::optional<ui::StatusLine> App::menuStatusLine() const {
    const ui::Rgb warning(1.0f, 0.5f, 0.4f);
    const ui::Rgb good(0.5f, 1.0f, 0.5f);
    if (!statusText.empty()) return ui::StatusLine{statusText, warning};
    if (updater && menus.inMainMenu) {
        const int state = updater->state.load();
        if (state == update::Updater::Installed) return ui::StatusLine{"REDÉMARRAGE...", good};
        if (state == update::Updater::Failed)
            return ui::StatusLine{text::upperCase(text::updateFailed(updater->message())), warning};
    }
    if (args.justUpdated && menus.inMainMenu) return ui::StatusLine{"NOUVEAUTÉS\u00A0:", good};
    if (!voiceLabel.empty()) {
        const bool missing = ui::noMicrophone(voiceLabel);
        return ui::StatusLine{voiceLabel, missing ? ui::Rgb(1.0f, 0.45f, 0.35f) : ui::Rgb(0.6f, 0.75f, 0.7f)};
    }
    return std::nullopt;
}

// Rounds to half steps and stays at 1 or above. A height of 1080 gives 1.5 * 0.9 * 2 = 2.7,
// rounded to 3, so a scale of 1.5; 720 gives 1.
float App::menuScale(float height) {
    return std::max(1.0f, std::round(height / 720.0f * 0.9f * 2.0f) * 0.5f);
}

float App::menuScale(float width, float height) {
    // A narrow window: small enough that the wide pages fit its width.
    const float fits = std::floor((width - 32.0f) / 600.0f * 2.0f) * 0.5f;
    // Width can lower the scale but not raise it. At 800 wide, 768 / 600 * 2 = 2.56 is floored to
    // 2, a scale of 1. Rounding down keeps the page within the width until the floor of 1 takes
    // over.
    return std::min(menuScale(height), std::max(1.0f, fits));
}

void App::drawMenus(render::DrawList& list) {
    if (!menus.isOpen()) return;
    const glm::vec2 size = renderer.screenSize();
    render::DrawList back;
    render::DrawList front;
    // The pause menu dims the game under it.
    if (mode == Game && !menus.inMainMenu) renderer.fillRect(back, 0, 0, size.x, size.y, glm::vec4(0, 0, 0, 0.45f));
    MenuPainter painter(renderer, back, front, menus.title);
    menus.style.accent = ui::Rgb(0.95f, 0.72f, 0.3f);
    menus.draw(painter, size.x, size.y, menuScale(size.x, size.y));
    list.append(back);
    list.append(front);
}

// ---------------------------------------------------------------- window events

void App::onKey(int key, int /*scancode*/, int action, int /*mods*/) {
    if (menus.isOpen()) {
        // Nothing acts on the menus while an update downloads or installs.
        if (updateBusy()) return;
        // Escape reaches onEscape only when the open page did not use the key itself, and on the
        // press alone.
        if (!menus.onKey(key, action) && key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) menus.onEscape();
        return;
    }
    // The calibration pages take every press, F11 included.
    if (mode == Welcome) {
        if (action == GLFW_PRESS) calibrationKey(key);
        return;
    }
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) {
        // The guide is stopped before leaving. If it was started from calibration, Escape returns
        // to page 3 there instead of the main menu.
        if (mode == Practice || mode == TuneEar) {
            stopGuide();
            if (calibrationReturn) {
                latencyKept = false;
                setCalibrationPage(3);
            } else {
                showMainMenu();
            }
        } else {
            // The mouse is released before the pause menu opens, and the App's own flag is kept in
            // step with the input's state.
            input->setMouseCaptured(false);
            mouseCaptured = false;
            menus.showPause();
        }
        return;
    }
    if (key == GLFW_KEY_F11 && action == GLFW_PRESS) {
        window.setFullscreen(!window.isFullscreen(), menus.settings.screen);
        // What is stored is what the window could do.
        menus.settings.fullscreen = window.isFullscreen();
        saveSettings();
        return;
    }
    if (mode == Practice || mode == TuneEar)
        onGuideKey(key, action);
    else if (mode == Game)
        onGameKey(key, action);
}

void App::showMainMenu() { menus.showMain(); }

void App::closeMenus() { menus.close(); }

void App::onChar(std::uint32_t codepoint) {
    if (menus.isOpen() && !updateBusy()) menus.onChar(codepoint);
}
