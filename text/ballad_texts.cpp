/*
 * Builds the French lines of the ballad from the results of a voyage: a title, an opening, one
 * couplet per crew member and a closing. The functions share no state and return fresh strings, so
 * they can be called in any order. Title and ending both test bellAboard before storyReached; a
 * caller has to give both the same two flags, or the song contradicts its own title.
 */
#include "text/ballad_texts.hpp"

// A macro rather than a constant, because adjacent literals join at compile time: "BORD" NB "!" is
// one string whose "!" cannot wrap onto the next line.
#define NB "\u00a0"

namespace text {

// A bell aboard decides alone, whatever storyReached says: (true, false) still gives the title of
// the bell brought home.
std::string bellOutcome(bool bellAboard, bool storyReached) {
    if (bellAboard) return "LA CLOCHE EST À BORD" NB "!";
    if (storyReached) return "LA CLOCHE EST RESTÉE AU FOND";
    return "CARTE INCOMPLÈTE";
}

// The number stands before "fois", which is the same in singular and plural, so 1 and 12 need no
// separate wording.
std::vector<std::string> balladIntro(int32_t dives) {
    return {
        "LA BALLADE DU HADDOCK",
        "",
        "Vers les hauts-fonds le Haddock cingla, " + std::to_string(dives) +
            " fois sous les flots l'équipage plongea,",
        "Et l'on chanta pour la pompe et le treuil, pour ramener le plongeur d'en bas.",
        "",
    };
}

// Each branch returns exactly two lines. The count is sung in themes 11, 13, 14 and 15, and
// bellAboard matters in theme 3 alone; elsewhere these arguments change nothing. The name is
// inserted as given, sometimes in both lines.
std::vector<std::string> balladVerse(int theme, const std::string& name, int32_t count, bool bellAboard) {
    const std::string& N = name;
    const std::string C = std::to_string(count);
    switch (theme) {
    case 0:
        return {N + " est descendu chez Davy Jones, au plus noir de l'eau,",
                "Qui renvoya " + N + " là-haut" NB ": trop salé pour les flots" NB "!"};
    case 1:
        return {N + " n'eut plus d'air au fond, plus un souffle, plus rien,",
                "Mais l'on chanta si fort que " + N + " revit le jour enfin" NB "!"};
    case 2:
        return {N + " trouva la carte au fond d'un coffre englouti,",
                "Sa croix marque l'endroit où la Contessa gît."};
    case 3:
        // The first line is shared; the second depends on the voyage. With the bell aboard the
        // gold is washed clean, otherwise it stays cursed.
        return {N + " remonta l'or maudit, malgré les spectres en colère,",
                bellAboard ? "Mais la cloche a sonné et lavé l'or de sa misère."
                           : "L'or est maudit encore, et l'équipage avec, sur terre comme en mer."};
    case 4:
        return {N + " remonta l'attirail de l'ancien équipage,",
                "Le Haddock est le mieux gréé de tout le rivage."};
    case 5:
        return {N + " croisa une murène au fond d'un trou obscur,",
                "Et d'un coup de lampe l'aveugla, c'est bien sûr" NB "!"};
    case 6:
        return {N + " mit la main dans un trou noir, malgré tous les conseils,",
                "La murène prit un doigt à " + N + ", qui n'en a plus de pareil."};
    case 7:
        return {"Un requin fit lâcher à " + N + " un trésor en pleine eau,",
                "Puis s'en alla en souriant, tout content de son cadeau."};
    case 8:
        return {"Les noyés ont posé sur " + N + " leurs mains froides et mouillées,",
                "Pendant que là-haut la chanson s'était essoufflée."};
    case 9:
        return {N + " chanta sur chaque coup de pompe, toujours en mesure,",
                "L'air descendit, et le plongeur chanta aussi sous l'eau obscure."};
    case 10:
        return {N + " chanta fort et fier, mais jamais une fois en mesure,",
                "Et la vieille pompe, bonne fille, lui pardonna l'injure."};
    case 11:
        // With a count of 4 this reads "... la cloche de la vigie 4 fois sans répit,".
        return {N + " sonna la cloche de la vigie " + C + " fois sans répit,",
                "Tant que les poissons, en bas, en sont restés assourdis."};
    case 12:
        return {"Les spectres ont passé la lisse, violon et main glacée,",
                N + " d'un coup de botte les a par-dessus bord renvoyés."};
    case 13:
        return {N + " colmata la pompe au goudron, " + C + " fuites sans un soupir,",
                "Sans " + N + ", la pompe serait une passoire à n'en plus finir."};
    case 14:
        return {N + " hala le treuil à chaque coup, " + C + " fois bien en cadence,",
                "Remontant panier, corde et plongeur avec endurance."};
    case 15:
        return {N + " marcha au fond de la mer dans ses bottes de plomb,",
                "Et remplit le panier " + C + " fois, d'un pas lent et profond."};
    // Theme 16 has no case of its own: it lands here together with strays such as -1 or 40, so a
    // caller gets a couplet for any number.
    default:
        return {N + " partit sur le Haddock, et sur le Haddock revint,",
                "Sans jamais tomber par-dessus bord" NB ": un vrai marin" NB "!"};
    }
}

// The three outcomes differ in their opening couplet alone. Changing the number of lines in one
// branch would change the total of five for that outcome.
std::vector<std::string> balladEnding(bool bellAboard, bool storyReached, int32_t gold) {
    std::vector<std::string> lines;
    if (bellAboard) {
        lines = {"Nous avons trouvé la Contessa, cent ans sous les flots,",
                 "Sonné sa cloche et chanté son vieil équipage au repos."};
    } else if (storyReached) {
        lines = {"Nous avons trouvé la Contessa, mais sa cloche est restée en bas,",
                 "Où son équipage chante encore dans le noir, tout bas."};
    } else {
        lines = {"Jamais nous n'avons trouvé la Contessa, la carte n'était pas entière,",
                 "Nous repartirons la saison prochaine, voiles au vent sur la mer."};
    }
    // Appended after the branches so that each outcome ends alike: two lines of couplet, then
    // these three.
    lines.push_back("");
    lines.push_back("Le Haddock est rentré au port avec " + std::to_string(gold) + " pièces d'or à bord,");
    lines.push_back("Une histoire pour chaque taverne, tant qu'on la racontera encore.");
    return lines;
}

}  // namespace text
