#pragma once
// Connects the menus to the network session: fills the host and join hooks,
// wraps the main-menu hook and the status line, and turns the session's
// events into status texts, page changes and callbacks to the program.
// Holds the menus and the session without owning them. Main thread only.

#include "net/reason.hpp"
#include "ui/game_menus.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace net {
class Session;
struct SessionEvent;
}  // namespace net

namespace ui {

struct SessionBindingDesc {
    std::uint16_t port = 7777;  // hosted on; used when a join target names none
    bool showCode = true;       // the host page shows the join code, else the address
    std::function<void()> onHostStarted;
    std::function<void()> onJoined;
    std::function<void(net::Reason)> onClosed;  // an established connection ended
    float statusSeconds = 6.0f;
};

// ASCII letters in capitals, byte by byte.
std::string toUpperAscii(std::string text);

class SessionBinding {
public:
    GameMenus* menus = nullptr;  // null: detached, events are ignored
    net::Session* session = nullptr;
    std::uint16_t port = 7777;
    bool showCode = true;
    std::function<void()> onHostStarted;
    std::function<void()> onJoined;
    std::function<void(net::Reason)> onClosed;
    float statusSeconds = 6.0f;
    std::function<std::optional<StatusLine>()> previousStatusLine;
    std::function<void()> previousMainMenu;
    std::string status;
    double statusUntil = 0;
    bool connected = false;
    // The steady clock in seconds; status times and the blinking run on it.
    std::function<double()> clock;

    void attach(GameMenus& menus, net::Session& session, SessionBindingDesc desc);
    void onSessionEvent(const net::SessionEvent& event);
    void onSessionEvents(const std::vector<net::SessionEvent>& events);
    void setStatus(const std::string& text);
    std::optional<StatusLine> statusLineNow() const;

private:
    double now() const;
};

}  // namespace ui
