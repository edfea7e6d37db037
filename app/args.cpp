/*
 * Walks the argument list once, matching each word against the known options and writing what it
 * finds into the caller's Args; fields whose option is absent keep the values they came with.
 * Options with a value pull it through `next`, which advances the index the main loop also uses,
 * so the loop resumes after the value. Failed conversions go through `bad`, which makes the result
 * false without stopping the walk, so one run can report several mistakes.
 */
#include "app/args.hpp"

#include "app/convert.hpp"

bool parseArgs(const std::vector<std::string>& list, Args& args, std::ostream& err) {
    std::size_t i = 0;
    bool ok = true;
    // The value after an option, or empty at the end of the list.
    auto next = [&]() -> std::string {
        // The next word is taken whatever it looks like: `--join --bot` stores "--bot" as the join
        // target and leaves the bot switch off.
        if (i + 1 < list.size()) return list[++i];
        return {};
    };
    auto bad = [&](const std::string& option, const std::string& value, const char* what) {
        err << "bad value for " << option << ": ";
        if (value.empty())
            err << what << " must follow it";
        else
            err << "\"" << value << "\" is not " << what;
        err << std::endl;
        ok = false;
    };
    auto number = [&](const std::string& option, float& field) {
        std::string v = next();
        // A failed conversion leaves the field's earlier value in place, while trailing text is
        // ignored: `--quit-after 30s` gives 30.
        if (!toFloat(v, field)) bad(option, v, "a number");
    };
    auto integer = [&](const std::string& option, int& field) {
        std::string v = next();
        if (!toInt(v, field)) bad(option, v, "a whole number");
    };

    for (; i < list.size(); ++i) {
        const std::string& a = list[i];
        if (a == "--host") args.host = true;
        else if (a == "--bot") args.bot = true;
        else if (a == "--bot-sing") args.botSing = true;
        else if (a == "--short") args.shortGame = true;
        else if (a == "--validation") args.validation = true;
        else if (a == "--welcome") args.welcome = true;
        else if (a == "--practice") args.practice = true;
        else if (a == "--tune-ear") args.tuneEar = true;
        else if (a == "--windowed") args.windowed = true;
        else if (a == "--no-mic") args.noMic = true;
        else if (a == "--mute") args.mute = true;
        else if (a == "--just-updated") args.justUpdated = true;
        else if (a == "--join") args.join = next();
        else if (a == "--name") args.name = next();
        else if (a == "--mic-wav") args.micWav = next();
        else if (a == "--rendezvous") args.rendezvous = next();
        else if (a == "--update-server") args.updateServer = next();
        else if (a == "--auto-sail") integer(a, args.autoSail);
        else if (a == "--quit-after") number(a, args.quitAfter);
        else if (a == "--bot-skill") number(a, args.botSkill);
        else if (a == "--bot-late") number(a, args.botLate);
        else if (a == "--screenshots") {
            // Two values follow, the folder first, then the seconds.
            args.screenshotsDir = next();
            number(a, args.screenshotEvery);
        } else if (a == "--size") {
            std::string v = next();
            std::size_t x = v.find('x');
            if (x != std::string::npos) {
                // Both halves must convert before either is stored, so `1280xabc` leaves width and
                // height as they were.
                int w = 0, h = 0;
                if (!toInt(v.substr(0, x), w) || !toInt(v.substr(x + 1), h))
                    bad(a, v, "a size written like 1280x720");
                else {
                    args.width = w;
                    args.height = h;
                }
            }
        } else {
            err << "unknown argument: " << a << std::endl;
        }
    }
    return ok;
}
