// English menu keys to the French texts on screen.

#include "text/to_french.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* english;
    const char* french;
};

TEST(ToFrench, LabelsCountersPrefixesAndReasons) {
    const Case cases[] = {
        // Whole labels, case-sensitive.
        {"SETTINGS", "RÉGLAGES"},
        {"settings", "settings"},
        {"OFF", "NON"},
        {"GETTING A CODE...", "..."},
        {"PAUSED", "PAUSE"},
        {"", ""},
        // Counters: two integers and nothing after them.
        {"3 OF 4", "3/4"},
        {"2OF3", "2/3"},
        {"02 OF 3", "2/3"},
        {" 3 OF 4", "3/4"},
        {"+3 OF 4", "3/4"},
        {"-3 OF  \t4", "-3/4"},
        {"3 OF 4 ", "3 OF 4 "},
        {"3 OF", "3 OF"},
        {"3 OF 4X", "3 OF 4X"},
        {"+-3 OF 4", "+-3 OF 4"},
        {"3 of 4", "3 of 4"},
        {"99999999999 OF 2", "99999999999 OF 2"},
        {"2 OF -99999999999", "2 OF -99999999999"},
        {"-2147483648 OF 2147483647", "-2147483648/2147483647"},
        // Status prefixes, with a known reason behind them.
        {"DISCONNECTED: CONNECTION LOST OR TIMED OUT", "DÉCONNECTÉ : CONNEXION PERDUE"},
        {"NO JOIN CODE: TOO MANY TRIES, WAIT A MINUTE", "PAS DE CODE : TROP D'ESSAIS, ATTENDS"},
        {"COULD NOT JOIN: NO GAME WITH THAT CODE", "CONNEXION IMPOSSIBLE : CODE INCONNU"},
        {"COULD NOT JOIN: HOST NOT FOUND", "CONNEXION IMPOSSIBLE : HÔTE INTROUVABLE"},
        {"COULD NOT JOIN: NO ANSWER FROM THE NAME SERVER", "CONNEXION IMPOSSIBLE : SERVEUR DE NOMS MUET"},
        {"COULD NOT JOIN: JOIN-CODE SERVER NOT FOUND", "CONNEXION IMPOSSIBLE : SERVEUR DE CODES INTROUVABLE"},
        {"COULD NOT HOST: PORT IN USE", "ÉCHEC : PORT IN USE"},
        {"COULD NOT JOIN: ", "CONNEXION IMPOSSIBLE : "},
        {"COULD NOT JOIN: SETTINGS", "CONNEXION IMPOSSIBLE : SETTINGS"},
        {"CONNECTING TO K7Q ...", "CONNEXION À K7Q ..."},
        // What follows "CONNECTING TO " is an address, never a reason.
        {"CONNECTING TO LEFT", "CONNEXION À LEFT"},
        {"LEFT", "LEFT"},
        {"could not join: left", "could not join: left"},
        // French texts pass through.
        {"DÉLAI VOIX", "DÉLAI VOIX"},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::toFrench(c.english), c.french) << '"' << c.english << '"';
}

}  // namespace
