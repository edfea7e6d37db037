// Hosting and joining from the menus, and what the session's events do to them.

#include "ui/session_binding.hpp"

#include "audio/clock.hpp"
#include "net/session.hpp"

#include <cmath>

namespace ui {
namespace {

// Ties the menus and the network session together in both directions: attach fills the hooks the
// pages call, and onSessionEvent turns what the session reports into statuses, page changes and
// callbacks. The hooks capture this and use the stored pointers, so the binding, the menus and the
// session must outlive their use. The connected flag tells a failed attempt from a lost connection
// when Closed arrives. A running join attempt takes the status line first, then a status that has
// not expired, then the line that was there before attach.
const Rgb kStatusColour{1.0f, 0.55f, 0.1f};

}  // namespace

std::string toUpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Setting and expiring a status both read the time here, so they compare values of one clock.
double SessionBinding::now() const {
    return clock ? clock() : audio::nowSeconds();
}

void SessionBinding::setStatus(const std::string& text) {
    status = toUpperAscii(text);
    statusUntil = now() + statusSeconds;
}

void SessionBinding::attach(GameMenus& m, net::Session& s, SessionBindingDesc desc) {
    menus = &m;
    session = &s;
    port = desc.port;
    showCode = desc.showCode;
    onHostStarted = std::move(desc.onHostStarted);
    onJoined = std::move(desc.onJoined);
    onClosed = std::move(desc.onClosed);
    statusSeconds = desc.statusSeconds;
    // Saved before the hooks are replaced below; saved afterwards, the wrappers would call
    // themselves without end.
    previousStatusLine = m.statusLine;
    previousMainMenu = m.hooks.mainMenu;

    GameMenuHooks& h = m.hooks;
    h.hostGame = [this] {
        session->close();
        std::string error;
        if (!session->host(port, error)) setStatus("COULD NOT HOST: " + error);
    };
    h.hostCodeText = [this] {
        if (session->state() != net::Session::Hosting) return std::string("NOT HOSTING");
        return showCode ? session->joinCode() : toUpperAscii(session->address());
    };
    h.startHosted = [this] {
        // PLAY does nothing unless hosting is running, for example after a failed host call.
        if (session->state() != net::Session::Hosting) return;
        menus->close();
        if (onHostStarted) onHostStarted();
    };
    h.leaveHostPage = [this] { session->close(); };
    h.join = [this](const std::string& target) {
        session->close();
        // Drops the message of an earlier failure, so it cannot return once this attempt stops
        // showing its own line.
        status.clear();
        std::string error;
        if (!session->join(target, port, error)) setStatus("COULD NOT JOIN: " + error);
    };
    h.leaveJoinPage = [this] {
        // Leaving the page cancels only a pending attempt; a session in another state is left
        // alone.
        if (session->state() == net::Session::Joining) session->close();
    };
    h.mainMenu = [this] {
        session->close();
        connected = false;
        if (previousMainMenu) previousMainMenu();
    };
    m.statusLine = [this] { return statusLineNow(); };
}

std::optional<StatusLine> SessionBinding::statusLineNow() const {
    const double t = now();
    if (session && session->state() == net::Session::Joining) {
        std::string text = "CONNECTING TO " + toUpperAscii(session->address());
        // The dots show in the first half of each second: at 12.3 they do, at 12.7 they do not.
        if (t - std::floor(t) < 0.5) text += " ...";
        return StatusLine{text, kStatusColour};
    }
    if (!status.empty() && t < statusUntil) return StatusLine{status, kStatusColour};
    if (previousStatusLine) return previousStatusLine();
    return std::nullopt;
}

void SessionBinding::onSessionEvent(const net::SessionEvent& event) {
    if (!menus) return;
    switch (event.type) {
    case net::SessionEvent::Connected:
        status.clear();
        connected = true;
        menus->close();
        if (onJoined) onJoined();
        break;
    case net::SessionEvent::Closed: {
        const net::Reason reason = event.reason;
        const bool refused = reason == net::Reason::ServerFull || reason == net::Reason::DifferentVersion;
        // Closed without an earlier Connected is a failed attempt: the page stays as it is and
        // onClosed is not called.
        if (!connected) {
            setStatus(std::string("COULD NOT JOIN: ") + net::reasonText(reason));
            break;
        }
        connected = false;
        setStatus(std::string(refused ? "COULD NOT JOIN: " : "DISCONNECTED: ") + net::reasonText(reason));
        menus->showMain();
        // A refusal can also arrive after Connected. Pushed on top of the main page, the join page
        // lets the player try again at once.
        if (refused) menus->push(pages::Join, items::Join);
        if (onClosed) onClosed(reason);
        break;
    }
    case net::SessionEvent::ServerLost:
        setStatus(std::string("NO JOIN CODE: ") + net::reasonText(event.reason));
        break;
    default:
        break;
    }
}

void SessionBinding::onSessionEvents(const std::vector<net::SessionEvent>& events) {
    for (const net::SessionEvent& e : events) onSessionEvent(e);
}

}  // namespace ui
