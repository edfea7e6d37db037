#pragma once
// Where a frame of the scene benchmark goes: frames drawn whole, with the
// last pass left out, with the last two, down to the clear alone; each pass
// costs what leaving it out saves, in time and in the CPU time of each kind
// of thread (lavapipe draws on the CPU). Printed as two lines per view on
// standard error.
#include "render/renderer.hpp"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace scene_bench {

// CPU seconds so far of this process's threads: the main one, lavapipe's
// rasteriser threads ("llvmpipe-N", they shade the pixels) and the others
// (lavapipe's queue thread, which runs the vertex work and bins triangles).
struct ThreadTimes {
    double main = 0, queue = 0, raster = 0;

    static ThreadTimes now() {
        ThreadTimes t;
        const std::string self = std::to_string(getpid());
        DIR* d = opendir("/proc/self/task");
        if (!d) return t;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string dir = std::string("/proc/self/task/") + e->d_name;
            std::ifstream stat(dir + "/schedstat"), comm(dir + "/comm");
            double ns = 0;
            std::string name;
            if (!(stat >> ns) || !std::getline(comm, name)) continue;
            const double s = ns * 1e-9;
            if (self == e->d_name)
                t.main += s;
            else if (name.rfind("llvmpipe-", 0) == 0)
                t.raster += s;
            else
                t.queue += s;
        }
        closedir(d);
        return t;
    }
};

class FrameBreakdown {
public:
    // `frame()` draws one frame and gives its scene building's seconds. The
    // levels take turns frame by frame, so a change in the machine's load
    // falls on all of them alike. Each frame waits here until lavapipe has
    // drawn it, so its drawing is its own; its present (the same at every
    // level) falls into the next frame.
    template <class Frame>
    void measure(render::Renderer& r, Frame&& frame, int framesEach) {
        const render::Pass saved = r.drawUpTo;
        for (Level& l : levels_) l = Level{};
        for (int i = 0; i < framesEach; ++i)
            for (int level = kLevels - 1; level >= 0; --level) {
                r.drawUpTo = render::Pass(level);
                const ThreadTimes t0 = ThreadTimes::now();
                const auto start = std::chrono::steady_clock::now();
                const double build = frame();
                const auto drawn = std::chrono::steady_clock::now();
                vkQueueWaitIdle(r.context.graphicsQueue);
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const ThreadTimes t1 = ThreadTimes::now();
                Level& l = levels_[level];
                l.frame += seconds;
                l.build += build;
                l.upload += r.lastUploadSeconds;
                l.record += r.lastFrameCpuSeconds - r.lastUploadSeconds;
                l.present += r.lastPresentSeconds;
                l.wait += std::chrono::duration<double>(std::chrono::steady_clock::now() - drawn).count();
                l.cpu.main += t1.main - t0.main;
                l.cpu.queue += t1.queue - t0.queue;
                l.cpu.raster += t1.raster - t0.raster;
            }
        const double k = 1000.0 / framesEach;  // milliseconds a frame
        for (Level& l : levels_) {
            l.frame *= k, l.build *= k, l.upload *= k, l.record *= k, l.present *= k, l.wait *= k;
            l.cpu.main *= k, l.cpu.queue *= k, l.cpu.raster *= k;
        }
        r.drawUpTo = saved;
        measured_ = true;
    }

    void print(const char* view) const {
        if (!measured_) return;
        const Level& all = levels_[kLevels - 1];
        std::fprintf(stderr,
                     "%s, ms a frame: %.2f = build %.2f + upload %.2f + record %.2f + present the last and submit %.2f"
                     " + wait for lavapipe %.2f (and the rest of the bench's frame); CPU: main %.2f, lavapipe queue "
                     "%.2f, rasterisers %.2f\n",
                     view, all.frame, all.build, all.upload, all.record, all.present, all.wait, all.cpu.main,
                     all.cpu.queue, all.cpu.raster);
        std::fprintf(stderr, "%s, each pass (ms a frame, queue and raster CPU ms):", view);
        for (int level = kLevels - 1; level > 0; --level) {
            const Level &a = levels_[level], &b = levels_[level - 1];
            std::fprintf(stderr, " %s %.2f (%.2f, %.2f)", kNames[level], a.frame - b.frame, a.cpu.queue - b.cpu.queue,
                         a.cpu.raster - b.cpu.raster);
        }
        const Level& clear = levels_[0];
        std::fprintf(stderr, "; the frame with the clear alone %.2f (%.2f, %.2f), of it presenting %.2f\n",
                     clear.frame, clear.cpu.queue, clear.cpu.raster, clear.present);
    }

private:
    static constexpr int kLevels = int(render::Pass::Overlay) + 1;
    static constexpr const char* kNames[kLevels] = {"clear", "depth", "shading", "sky", "2d"};
    struct Level {
        double frame = 0, build = 0, upload = 0, record = 0, present = 0, wait = 0;
        ThreadTimes cpu;
    };
    Level levels_[kLevels];
    bool measured_ = false;
};

}  // namespace scene_bench
