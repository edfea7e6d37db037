#pragma once
// Small pages registered on a bare menu object, with a fixed clock.

#include "ui/game_menus.hpp"

#include <functional>
#include <string>

namespace vntest {

inline ui::PageDef pageOf(std::function<void(ui::Page&)> build, std::string title = "T") {
    ui::PageDef def;
    def.title = [title] { return title; };
    def.build = std::move(build);
    return def;
}

inline void fixedClock(ui::GameMenus& menus, double t = 100.25) {
    menus.clock = [t] { return t; };
}

}  // namespace vntest
