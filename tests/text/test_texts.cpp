/*
 * Pins the French texts the game shows, first through tables of calls and the exact strings they
 * must return, then with numbers too large or undefined to print as they are. A final sweep
 * collects a wide range of outputs and runs each through typographyFault, which must find nothing.
 * A change of wording shows up in the tables; the sweep looks only at typography, in combinations
 * the tables do not list.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "text/texts.hpp"
#include "typography.hpp"

namespace text {
namespace {

// The no-break space that French sets before "!", ":", ";" and "%" and inside « ». Kept as a named
// string, it can be told from a plain space in the tables below.
const std::string NB = "\u00a0";

TEST(TextTables, NamesAndFallbacks) {
    struct Case { const char* got; const char* want; };
    // Each lookup has its own answer to an index outside its table: names give "?", effects, hints
    // and descriptions give an empty string, and sizeName clamps, so -1 is PETIT and 5 is GRAND.
    // lineStateName is empty at 0 as well as past its end.
    const Case cases[] = {
        {treasureName(0), "BOURSE"}, {treasureName(6), "ÉQUIPEMENT"}, {treasureName(7), "CLOCHE"},
        {treasureName(8), "?"}, {treasureName(-1), "?"},
        {equipmentName(0), "CYLINDRE"}, {equipmentName(5), "MÉDAILLE"}, {equipmentName(6), "?"},
        {equipmentEffect(2), "murènes et brume ×2"}, {equipmentEffect(6), ""},
        {hazardName(3), "MURÈNES"}, {hazardName(7), "?"}, {hazardHint(1), "grondement, puis [MAJ]"},
        {hazardHint(7), ""}, {roleDescription(0), "Tu remontes le trésor de l'épave."},
        {roleDescription(6), ""}, {sizeName(-1), "PETIT"}, {sizeName(1), "MOYEN"}, {sizeName(5), "GRAND"},
        {paceName(1), "MODÉRÉ"}, {paceName(3), "?"}, {partName(true), "APPEL"}, {partName(false), "RÉPONSE"},
        {lineStateName(0), ""}, {lineStateName(1), "ÇA VA"}, {lineStateName(4), "REMONTE"},
        {lineStateName(5), ""}, {postName(5), "BOSCO"}, {postName(6), "?"},
    };
    // Both sides are C strings, so EXPECT_STREQ compares their characters; EXPECT_EQ would compare
    // addresses.
    for (const Case& c : cases) EXPECT_STREQ(c.got, c.want);
}

// Roles and conditions are bit sets. 30 is binary 11110, bits 1 to 4, hence four roles without
// PLONGEUR; 0x21 is bits 0 and 5. A bit without a name is ignored, so 0x40 reads like 0. Counts of
// 0 and 1 take the singular, as French does.
TEST(TextFormatters, WorkedCases) {
    struct Case { std::string got, want; };
    // Halves round up, so 12.5 gives 13. A slack of -0.04 rounds to zero and must lose its minus
    // sign, while -0.06 becomes -0,1. In singingFeedback an offset of 0.2 s or -0.15 s is shown in
    // milliseconds; at 0.09 s the score decides instead, where 0.5 still asks to hold the note and
    // 0.6 is in rhythm.
    const Case cases[] = {
        {roleSetLabel(0), "MATELOT"},
        {roleSetLabel(3), "PLONGEUR + CAPITAINE"},
        {roleSetLabel(0x40), "MATELOT"},
        {roleSetLabel(0x21), "PLONGEUR + BOSCO"},
        {roleSetLabel(30), "CAPITAINE + TREUIL + TUYAU + VIGIE"},
        {conditionsLine(0), "CALME"},
        {conditionsLine(0x05), "TROUBLE, REQUINS"},
        {conditionsLine(0x80), "CALME"},
        {curseCount(1), "1 MALÉDICTION"},
        {curseCount(0), "0 MALÉDICTION"},
        {curseCount(2), "2 MALÉDICTIONS"},
        {leakCount(1), "1 FUITE"},
        {leakCount(3), "3 FUITES"},
        {metres(12.5f), "13" + NB + "m"},
        {metres(0.4f), "0" + NB + "m"},
        {slackLabel(1.5f), "MOU 1,5" + NB + "m"},
        {slackLabel(-0.04f), "MOU 0,0" + NB + "m"},
        {slackLabel(-0.0f), "MOU 0,0" + NB + "m"},
        {slackLabel(-0.06f), "MOU -0,1" + NB + "m"},
        {slackLabel(-10.04f), "MOU -10,0" + NB + "m"},
        {singingFeedback(true, 0.2f, 0.9f), "+200" + NB + "ms"},
        {singingFeedback(true, -0.15f, 0.9f), "-150" + NB + "ms"},
        {singingFeedback(true, 0.09f, 0.5f), "TIENS LA NOTE"},
        {singingFeedback(true, 0.0f, 0.6f), "EN RYTHME" + NB + "!"},
        {singingFeedback(false, 0.5f, 1.0f), "PAS D'ATTAQUE"},
        {diveOutcome(0, {}, false), "RETOUR À BORD" + NB + ": RIEN"},
        {diveOutcome(2, {"BOURSE", "CALICE"}, true),
         "DAVY JONES N'EN VEUT PAS" + NB + ": BOURSE, CALICE. UN ESSAI DE PLUS"},
        {diveOutcome(7, {}, false), "PLONGÉE INTERROMPUE" + NB + ": RIEN"},
        {diveOutcome(1, {"CARTE"}, false), "RETOUR SANS CONNAISSANCE" + NB + ": CARTE"},
        {lineSignalLabel(2), "2" + NB + ": DU MOU"},
        {lineSignalLabel(9), "9" + NB + ": "},
        {equipmentLine(9), "?" + NB + ": "},
        {equipmentLine(0), "CYLINDRE" + NB + ": +25" + NB + "% d'air"},
        {mapPieces(2), "CARTE 2/3" + NB + "!"},
        {basketCount(2, 3), "PANIER 2/3"},
        {basketLoad(1), "PANIER (1)"},
        {cursedShare(4), "dont 4 maudits"},
        {diveNumber(2, 4), "PLONGÉE 2/4"},
        {spectralHandProgress(1), "MAIN SPECTRALE 1/3"},
        {fiddlerProgress(2), "VIOLONEUX 2/3"},
        {voyageSummary(120, 2, -1), "BUTIN 120   CARTE 2/3   MALÉDICTIONS -1"},
        {haulLabel(0), "BUTIN 0"},
        {joinCodeLabel("K7Q"), "CODE" + NB + ": K7Q"},
        {tideLabel("HAUTE"), "MARÉE HAUTE"},
        {boardedNotice("Anne"), "Anne À BORD"},
        {leftShipNotice(""), " QUITTE LE NAVIRE"},
        {latencyComparison(130, 120), "130" + NB + "ms (avant" + NB + ": 120" + NB + "ms)"},
        {tuningProgress(3, 12), "3/12"},
        {micNotice("Mic"), "MICRO" + NB + ": Mic"},
        {noMicNotice("none"), "PAS DE MICRO" + NB + ": none"},
        {micFailureReason("no microphone"), "aucune entrée audio"},
        {micFailureReason("no audio devices"), "aucun appareil audio"},
        {micFailureReason("the microphone's capture"), "micro débranché"},
        {micFailureReason("the microphone's format"), "format du micro inconnu"},
        {micFailureReason("empty file"), "empty file"},
        {micFailureReason(""), "micro introuvable"},
        {downloadProgress(45), "TÉLÉCHARGEMENT 45" + NB + "%"},
        {updateTitle("0.2.0"), "MISE À JOUR 0.2.0"},
        {updateFailed("x"), "ÉCHEC DE LA MISE À JOUR" + NB + ": x"},
        {restartNotice("e"), "REDÉMARRE LE JEU (e)"},
        {latencyKept(140), "Ton délai" + NB + ": 140" + NB + "ms. Il est enregistré" + NB + "; le jeu en tient compte."},
        {latencyNotMeasured(120), "Le délai n'a pas été mesuré" + NB + ": le jeu garde 120" + NB + "ms."},
        {number(-42), "-42"},
        {upperCase("éà÷ÿœz"), "ÉÀ÷ÿœZ"},
        {upperCase("abc\xc3"), "ABC\xc3"},
        {upperCase("ça va"), "ÇA VA"},
    };
    // The last rows guard upperCase. Accented letters sit 0x20 above their capitals, but the same
    // step would turn ÷ into × and ÿ into ß, so those two stay as they are, and so does œ. A lone
    // first byte of a two-byte character at the end is kept unchanged. micFailureReason passes on
    // a reason it does not know, but replaces an empty one.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // This text is long, so only its opening and the sentence that carries the count are checked.
    std::string how = calibrationHowTo(12);
    EXPECT_EQ(how.find("Comment" + NB + ": sur l'écran suivant"), 0u);
    EXPECT_NE(how.find("«" + NB + "HÉ" + NB + "!" + NB + "» bien sec sur chaque coup, 12 fois."), std::string::npos);
}

TEST(TextFormatters, ExtremeNumbersStayWellFormed) {
    // Converting NaN or a float beyond the range of int is undefined in C++, so the formatters
    // have to settle these values first: NaN counts as 0 and large ones stop at 2147483647.
    EXPECT_EQ(metres(NAN), "0" + NB + "m");
    EXPECT_EQ(metres(1e30f), "2147483647" + NB + "m");
    // Close to the top of float, ten times this value is already infinite. Only the form and the
    // unit are checked, not the digits.
    EXPECT_TRUE(texttest::typographyFault(slackLabel(3e38f)).empty());
    EXPECT_NE(slackLabel(3e38f).find(NB + "m"), std::string::npos);
    EXPECT_EQ(singingFeedback(true, 1e30f, 1.0f), "+2147483647" + NB + "ms");
}

TEST(TextTypography, EveryText) {
    std::vector<std::string> all;
    // From -1 to past the last treasure at 7, so the fallback texts go through the check as well.
    for (int i = -1; i <= 8; ++i) {
        for (const char* s : {treasureName(i), equipmentName(i), equipmentEffect(i), hazardName(i),
                              hazardHint(i), roleDescription(i), sizeName(i), paceName(i),
                              lineStateName(i), postName(i)})
            all.push_back(s);
        all.push_back(equipmentLine(i));
        all.push_back(lineSignalLabel(i));
        all.push_back(curseCount(i));
        all.push_back(leakCount(i));
        all.push_back(mapPieces(i));
        // The factors give fractions and, at -1, negative lengths: -3.3 here and -1.7 for the
        // slack.
        all.push_back(metres(float(i) * 3.3f));
        all.push_back(slackLabel(float(i) * 1.7f));
        all.push_back(downloadProgress(i * 12));
        // The flag alternates with i, so both kinds of ending appear.
        all.push_back(diveOutcome(i, {"BOURSE"}, i % 2 == 0));
        all.push_back(latencyComparison(i, i + 1));
        all.push_back(calibrationHowTo(i));
        all.push_back(latencyKept(i));
        all.push_back(latencyNotMeasured(i));
    }
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    // All 256 role sets are covered, but only the low byte of the conditions.
    for (int b = 0; b < 256; ++b) {
        all.push_back(roleSetLabel(uint8_t(b)));
        all.push_back(conditionsLine(uint16_t(b)));
    }
    for (bool a : {false, true})
        for (float off : {-0.2f, 0.0f, 0.2f})
            for (float sc : {0.3f, 0.9f}) all.push_back(singingFeedback(a, off, sc));
    all.push_back(partName(true));
    all.push_back(partName(false));
    for (const std::string& s : {micNotice("m"), noMicNotice("r"), updateFailed("f"), joinCodeLabel("ABC"),
                                 voyageSummary(1, 2, 3), basketCount(1, 3), basketLoad(2), cursedShare(1),
                                 diveNumber(1, 4), spectralHandProgress(1), fiddlerProgress(1), haulLabel(3),
                                 tideLabel("BASSE"), boardedNotice("x"), leftShipNotice("x"), updateTitle("1"),
                                 restartNotice("r"), tuningProgress(1, 2), micFailureReason("no microphone"),
                                 micFailureReason("the microphone won't open")})
        all.push_back(s);
    // Printing the text itself shows which one failed, as the list has no other labels.
    for (const std::string& s : all) EXPECT_EQ(texttest::typographyFault(s), "") << s;
}

}  // namespace
}  // namespace text
