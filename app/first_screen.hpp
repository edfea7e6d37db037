#pragma once
// What a start shows first, from the command line and whether a calibration
// was ever kept.

#include "app/args.hpp"

enum class FirstScreen { Practice, TuneEar, Welcome, Host, Join, Title };

// The first rule that applies: practice or ear tuning; the welcome pages on
// request; hosting, joining or the title page once calibrated or when the run
// is scripted (host, join, bot, a time limit); else the welcome pages of a
// first start.
FirstScreen firstScreen(const Args& args, bool calibrated);
