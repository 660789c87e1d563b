/*
 * Stores the sixteen built-in rhythms as constant text and lends them out through one read-only
 * span. A rhythm is one row: its settings, then six drum grids, four bass lines and four chord
 * lines in the notation PatternParser reads, so nothing is parsed or allocated here. A row's place
 * is its rhythm index, and the decibel table in LevelMatch lists the rhythms in the same order, so
 * the two must be changed together. Values within a row go by position: neighbours of one type,
 * such as the bass tone and the chord tone, can be swapped without the build noticing.
 */
#include "style/RhythmTable.h"

#include "style/StyleLibrary.h"

#include <iterator>

namespace QVT
{

namespace
{
    // The drum kits by their index in the kit table.
    enum Kit : int32_t
    {
        // The numbers are written out because they are positions in the kit table and have to
        // follow that table, not the order of these lines. The enum is unscoped, so a row takes
        // the value as a plain integer without a cast. Rows 0, 2, 12 and 15 use this kit. In row
        // 0, Var 1 starts with "K:x... .... x.x. ....": parseDrumGrid finds 'K' at kit index 0 and
        // stores "x.......x.x.....", whose 16 characters at 16 steps per bar make one bar with
        // hits on steps 0, 8 and 10.
        kitTinBox = 0,
        // Used by 16 Beat, Bossa, Samba and Funk, rows 1, 5, 6 and 9. Their grids lean on the case
        // and choice of the step letters, since drumStepVelocity turns each letter into a
        // loudness. The Samba lane "Z:xxxX xxxX xxxX xxxX" goes to kit index 14 and plays three
        // hits at 0.72 and then one at 1.0, so the accents fall on steps 3, 7, 11 and 15. In 16
        // Beat, Var 2, the snare text "x..g" gives 0.72, two rests and a ghost note at 0.32. A
        // mistyped step letter is silently read as a rest.
        kitPocket = 1,
        // Used by Latin Pop and Disco, rows 7 and 10. In Disco, Var 1, the lanes 'h' and 'o' share
        // out the steps: "x..." repeated puts 'h' on 0, 4, 8 and 12, and "..x." repeated puts 'o'
        // on 2, 6, 10 and 14, so the two do not meet. The case of a lane letter counts as well, as
        // 'h' is kit index 4 but 'H' is 9. A letter should open just one lane in a grid, because
        // parseDrumGrid lets a second lane for it replace the steps of the first instead of
        // merging them.
        kitDiscoGlass = 2,
        // Used by Shuffle, Country and Reggae, rows 4, 11 and 13. Leading rests must be kept in
        // such grids, as a step's time is nothing but its place in the string. Reggae, Var 1, has
        // "K:.... .... x... ....", which puts the one kick on step 8, halfway through the bar;
        // without the first group of dots it would move to step 4, and the lane's 12 characters
        // would no longer fill a bar of 16. The lane 'R' carries the same text, so both
        // instruments strike together on that step.
        kitRubber = 3,
        kitToy = 4,
        // Used by Swing, Ballad and Waltz, rows 3, 8 and 14. Waltz is the one row with 12 steps
        // per bar, and its texts are cut to that length: a drum lane such as "K:x... .... ...."
        // gives 12 / 12 = 1 bar, where 16 steps per bar would give 12 / 16 = 0. Its bass lines run
        // for 24 steps, two bars, while its chord lines take one. For bar counter 3 and step 0,
        // patternStepIndex (2, 12, 3, 0) finds bar 1 of the cycle and returns 12, which is the 'l'
        // in Var 1.
        kitStudioLo = 5
    };

    // Each entry: name, colour group, steps per bar, swing, swing unit, tempo,
    // kit, bass tone, chord tone, chord voicing; then the drum grids of Var 1
    // to Var 4, Fill A, Fill B; then the bass lines and the chord lines of
    // Var 1 to Var 4. The texts are the content itself: change a character and
    // the groove changes, so they stay exactly as composed, spaces included.
    // clang-format off
    static constexpr RhythmText rhythmTable[] {
        // 0. 8 Beat
        { "8 Beat", 'i', 16, 0.5f, 8, 112, kitTinBox, "Pick Bass", "Cheap Piano", voicingFull,
          {
              "K:x... .... x.x. ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x.x. ....|S:.... x... .... x...|h:x.x. x.x. x.x. x...|o:.... .... .... ..x.",
              "K:x... ..x. x.x. ..x.|S:.... x... .... x..g|D:x.x. x.x. x.x. x.x.",
              "K:x..x ..x. x.x. ..x.|S:.... x..g .... x.gg|h:x.xx x.xx x.xx x.xx"
          },
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          "K:x... .... .... ....|S:.... x..g xxgx XxXx|h:x.x. x.x. .... ....",
          { "R... .... R.R. ....", "R... ..R. 5.R. ....", "R... ..5. R.R. ..o.", "R..R ..5. R.R. 5.a." },
          { ".... x... .... x...", "x... x... x... x...", "x.x. x.x. x.x. x.x.", "x..x ..x. x..x ..x." } },

        // 1. 16 Beat
        { "16 Beat", 'i', 16, 0.54f, 16, 98, kitPocket, "Synth Bass", "E.Piano", voicingTop3,
          {
              "K:x... ..x. ..x. ....|S:.... x... .... x...|h:xxxx xxxx xxxx xxxx",
              "K:x... ..x. ..x. .x..|S:.... x..g .g.. x...|h:xxxx xxxx xxxx xx.x|o:.... .... .... ..x.",
              "K:x.x. ..x. ..x. .x..|S:.... x..g .g.. x.g.|h:xxxx xxxx xxxx xxxx|Z:x.x. x.x. x.x. x.x.",
              "K:x.x. ..xx ..x. .x.x|S:.g.. x..g .g.. x.gg|h:xxxx x.xx xxxx x.xx|o:.... .x.. .... .x.."
          },
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          "K:x... .... .... ....|S:.... x..g xxgx XxXx|h:x.x. x.x. .... ....",
          { "R... ..R. ..R. ....", "R... ..R. ..5. .o..", "R.R. ..R. ..5. .o.5", "R.Ro ..R. ..5. .7.a" },
          { ".... ..x. .... x...", "..x. ..x. ..x. x...", "x.x. ..x. .x.. x.x.", "x.xx ..x. .x.x ..x." } },

        // 2. Rock'n' Roll
        { "Rock'n' Roll", 'i', 16, 0.64f, 8, 168, kitTinBox, "Pick Bass", "Cheap Piano", voicingFull,
          {
              "K:x... .... x... ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... .... x... ....|S:.... x... .... x.x.|D:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x... ..x.|S:.... x... .... x...|D:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x... ..x.|S:..x. x.x. ..x. x.x.|D:x.x. x.x. x.x. x.x."
          },
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          "K:x... .... .... ....|S:.... x..g xxgx XxXx|h:x.x. x.x. .... ....",
          { "R.3. 5.6. o.6. 5.3.", "R.3. 5.6. o.6. 5.3.", "R.3. 5.6. o.6. 5.3.", "R.3. 5.6. o.6. 5.a." },
          { ".... x... .... x...", "..x. ..x. ..x. ..x.", "x.x. x.x. x.x. x.x.", "..x. x.x. ..x. x.x." } },

        // 3. Swing
        { "Swing", 'r', 16, 0.67f, 8, 136, kitStudioLo, "Rubber Bass", "Organ Comp", voicingShell,
          {
              "K:g... g... g... g...|D:x... x.x. x... x.x.|p:.... x... .... x...",
              "K:g... g... g... g...|D:x... x.x. x... x.x.|p:.... x... .... x...|S:.... .... ..g. ....",
              "K:g... g... g... g...|D:x... x.x. x... x.x.|p:.... x... .... x...|S:..g. .... ..g. ..g.",
              "K:g... g... g..x g...|D:x.x. x.x. x.x. x.x.|p:.... x... .... x...|S:..g. x.g. ..g. x.g."
          },
          "K:x... .... .... ....|D:x... x... .... ....|S:..x. x.x. ..x. ....|M:.... .... .... x...|L:.... .... .... ..x.",
          "K:x... .... .... ....|D:x... x... .... ....|S:..x. x.x. ..x. ....|M:.... .... .... x...|L:.... .... .... ..x.",
          { "R... 3... 5... a...", "R... 5... 6... a...", "R... 3... 5... 7...", "R... u... u... a..." },
          { "x... ..x. .... ....", ".... x... .... x...", "..x. .... ..x. ....", "x... ..x. ..x. ...." } },

        // 4. Shuffle
        { "Shuffle", 'r', 16, 0.67f, 8, 116, kitRubber, "Pick Bass", "Organ Comp", voicingFull,
          {
              "K:x... .... x... ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... .... x... ....|S:.... x... .... x.g.|D:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x... ..x.|S:..g. x... ..g. x...|h:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x... ..x.|S:..g. x.g. ..g. x.g.|D:x.x. x.x. x.x. x.x."
          },
          "K:x... .... .... ....|D:x... x... .... ....|S:..x. x.x. ..x. ....|M:.... .... .... x...|L:.... .... .... ..x.",
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          { "R.R. 5.5. 6.6. 5.5.", "R.3. 5.6. 7.6. 5.3.", "R.3. 5.6. 7.6. 5.3.", "R.3. 5.6. o.6. 5.a." },
          { "..x. ..x. ..x. ..x.", "x.x. x.x. x.x. x.x.", "x.x. x.x. x.x. x.x.", "X.x. x.x. X.x. x.x." } },

        // 5. Bossa
        { "Bossa", 'b', 16, 0.5f, 8, 132, kitPocket, "Rubber Bass", "Strum Guitar", voicingTop3,
          {
              "K:x..x x..x x..x x..x|R:x..x ..x. ..x. .x..|h:x.x. x.x. x.x. x.x.",
              "K:x..x x..x x..x x..x|R:x..x ..x. ..x. .x..|Z:xxxx xxxx xxxx xxxx",
              "K:x..x x..x x..x x..x|R:x..x ..x. ..x. .x..|D:x.x. x.x. x.x. x.x.",
              "K:x..x x..x x..x x..x|R:x..x ..x. ..x. .x..|D:x.x. x.x. x.x. x.x.|G:.... ..x. .... ..xx"
          },
          "K:x... .... x... ....|B:x... x... .... ....|H:.... ..x. x.x. ....|M:.... .... .x.x x...|L:.... .... .... .x.x",
          "K:x... .... x... ....|B:x... x... .... ....|H:.... ..x. x.x. ....|M:.... .... .x.x x...|L:.... .... .... .x.x",
          { "R... ..5. R... ..5.", "R... ..l. R... ..l.", "R..5 ..5. R..5 ..5.", "R... ..5. R... ..a." },
          { "x..x ..x. ..x. .x..", "..x. .x.. x..x ....", "x..x ..x. ..x. .x..", "x.x. .x.. x.x. .x.." } },

        // 6. Samba
        { "Samba", 'b', 16, 0.5f, 8, 100, kitPocket, "Rubber Bass", "Strum Guitar", voicingTop3,
          {
              "K:x..x x..x x..x x..x|Z:xxxX xxxX xxxX xxxX",
              "K:x..x x..x x..x x..x|Z:xxxX xxxX xxxX xxxX|R:..x. .x.. x... x.x.",
              "K:x..x x..x x..x x..x|Z:xxxX xxxX xxxX xxxX|R:..x. .x.. x... x.x.|G:x..x ..x. x..x ..x.",
              "K:x..x x..x x..x x..x|Z:xxxX xxxX xxxX xxxX|R:..x. .x.. x... x.x.|B:x.x. .x.x x.x. .x.x"
          },
          "K:x... .... x... ....|B:x... x... .... ....|H:.... ..x. x.x. ....|M:.... .... .x.x x...|L:.... .... .... .x.x",
          "K:x... .... x... ....|B:x... x... .... ....|H:.... ..x. x.x. ....|M:.... .... .x.x x...|L:.... .... .... .x.x",
          { "R... ..l. R... ..l.", "R..l R..l R..l R..l", "R..5 ..5. R..5 ..5.", "R..l R..l R..5 ..a." },
          { "..x. .x.. x.x. .x..", "x.x. .x.x .x.x .x..", "..x. .x.. x.x. .x..", "x.x. .x.x .x.x .x.x" } },

        // 7. Latin Pop
        { "Latin Pop", 'b', 16, 0.5f, 8, 104, kitDiscoGlass, "Synth Bass", "Strum Guitar", voicingTop3,
          {
              "K:x... x... x... x...|S:...x ..x. ...x ..x.|h:x.x. x.x. x.x. x.x.",
              "K:x... x... x... x...|S:...x ..x. ...x ..x.|Z:xxxx xxxx xxxx xxxx",
              "K:x... x... x... x...|S:...x ..x. ...x ..x.|Z:xxxx xxxx xxxx xxxx|G:.... ..x. .... x.x.",
              "K:x... x... x... x...|S:...x ..x. ...x ..x.|h:x.x. x.x. x.x. x.x.|G:.... ..x. .... x.x.|B:x... x... x... x..."
          },
          "K:x... .... x... ....|B:x... x... .... ....|H:.... ..x. x.x. ....|M:.... .... .x.x x...|L:.... .... .... .x.x",
          "K:x... x... x... x...|C:.... x... .... x...|o:..x. ..x. .... ....|S:.... .... xxxx XXXX",
          { "R... ..R. R... ..5.", "...R ..R. ...5 ..5.", "R..R ..R. R..5 ..5.", "...R ..R. ...5 ..a." },
          { "x..x ..x. x..x ..x.", "..x. .x.. ..x. .x..", "x..x ..x. x..x ..x.", "x.xx .xx. x.xx .xx." } },

        // 8. Ballad
        { "Ballad", 'i', 16, 0.55f, 16, 70, kitStudioLo, "Pick Bass", "E.Piano", voicingFull,
          {
              "K:x... .... ..x. ....|R:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... .... ..x. ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... ..x. ..x. ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... ..x. ..x. ....|S:.... x... .... x...|h:xxxx xxxx xxxx xxxx"
          },
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          { "R--- ---- 5--- ----", "R--- --R- 5--- ----", "R--- --R. 5--- --5.", "R--- --R. 5--- 3-a." },
          { "x--- ---- ---- ----", "1.2. 3.2. 4.2. 3.2.", "x--- ---- x--- ----", "1.2. 3.4. 3.2. 1.2." } },

        // 9. Funk
        { "Funk", 'i', 16, 0.53f, 16, 100, kitPocket, "Synth Bass", "Funk Clav", voicingTop3,
          {
              "K:x.x. ...x ..x. ....|S:.... x..g .g.g x..g|h:xxxx xxxx xxxx xxxx",
              "K:x.x. ...x ..x. .x..|S:.... x..g .g.g x..g|h:x.xx x.x. x.xx x.xx|o:.... ...x .... ....",
              "K:x.x. ...x ..x. .x..|S:.... x..g .g.g x..g|C:.... x... .... x...|h:xxxx xxxx xxxx xxxx",
              "K:x.xx ...x ..x. .x.x|S:.g.. x.gg .g.g x.gg|h:xxxx xxx. xxxx xxx.|o:.... ...x .... ...x"
          },
          "K:x... .... .... ....|S:.... x..g xxgx XxXx|h:x.x. x.x. .... ....",
          "K:x... .... .... ....|S:.... x..g xxgx XxXx|h:x.x. x.x. .... ....",
          { "R..R ..o. ..R. .7R.", "R.oR ..5. ..R. .7.a", "R..o ..R7 ..R. o.5.", "Ro.R .oR. 5.R. 7oRa" },
          { "..x. .x.. ..x. .x.x", "..x. .x.x ..x. .x.x", "x.x. .x.x .xx. .x.x", "xx.x .x.x xx.x .xxx" } },

        // 10. Disco
        { "Disco", 'i', 16, 0.5f, 8, 120, kitDiscoGlass, "Synth Bass", "Disco Strings", voicingFull,
          {
              "K:x... x... x... x...|S:.... x... .... x...|h:x... x... x... x...|o:..x. ..x. ..x. ..x.",
              "K:x... x... x... x...|C:.... x... .... x...|S:.... x... .... x...|h:x... x... x... x...|o:..x. ..x. ..x. ..x.",
              "K:x... x... x... x...|C:.... x... .... x...|h:xx.x xx.x xx.x xx.x|o:..x. ..x. ..x. ..x.",
              "K:x... x... x... x...|C:.... x... .... x...|S:.... x... .... x..x|h:xx.x xx.x xx.x xx.x|o:..x. ..x. ..x. ..x.|G:..x. .x.. ..x. .xx."
          },
          "K:x... x... x... x...|C:.... x... .... x...|o:..x. ..x. .... ....|S:.... .... xxxx XXXX",
          "K:x... x... x... x...|C:.... x... .... x...|o:..x. ..x. .... ....|S:.... .... xxxx XXXX",
          { "R.o. R.o. R.o. R.o.", "R.o. R.o. 5.o. 7.o.", "RoRo RoRo RoRo 5o7o", "RoRo RoRo 5o5o 7o7a" },
          { "..x. ..x. ..x. ..x.", "x--- ---- x--- ----", "..x. ..x. ..x. ..xx", "x-.x ..x. x-.x ..x." } },

        // 11. Country
        { "Country", 'r', 16, 0.58f, 8, 112, kitRubber, "Pick Bass", "Strum Guitar", voicingTop3,
          {
              "K:x... .... x... ....|S:gggg xggg gggg xggg",
              "K:x... .... x... ....|S:.... x... .... x...|h:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x... ....|S:.... x... .... x...|D:x.x. x.x. x.x. x.x.",
              "K:x... .... x... ....|S:gggg Xggg gggg Xggg|h:x.x. x.x. x.x. x.x."
          },
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          "K:x... .... .... ....|D:x... x... .... ....|S:..x. x.x. ..x. ....|M:.... .... .... x...|L:.... .... .... ..x.",
          { "R... .... l... ....", "R... 3... 5... 3...", "R... l... R... 3.a.", "R... 3... 5... u.a." },
          { ".... x... .... x...", "..x. ..x. ..x. ..x.", "s... x.x. s... x.x.", "s.x. x.x. s.x. x.x." } },

        // 12. Polka
        { "Polka", 'r', 16, 0.5f, 8, 120, kitTinBox, "Rubber Bass", "Accordion Comp", voicingFull,
          {
              "K:x... x... x... x...|S:..x. ..x. ..x. ..x.",
              "K:x... x... x... x...|S:..x. ..x. ..x. ..x.|h:..x. ..x. ..x. ..x.",
              "K:x... x... x... x...|S:..x. ..xx ..x. ..xx",
              "K:x... x... x... x...|S:..x. ..xx ..x. ..xx|o:..x. ..x. ..x. ..x."
          },
          "K:x... .... x... ....|S:xxxx xxxx xxxx X...",
          "K:x... .... x... ....|S:.... x... xxx. ....|H:.... .... ...x x...|M:.... .... .... .xx.|L:.... .... .... ...x",
          { "R... l... R... l...", "R... 5... 3... 5...", "R... l... R... l...", "R... l... R... u.u." },
          { "..x. ..x. ..x. ..x.", "..x. ..x. ..x. .xx.", "..x. ..x. ..x. ..x.", "..x. .xx. ..x. .xx." } },

        // 13. Reggae
        { "Reggae", 'b', 16, 0.56f, 16, 76, kitRubber, "Rubber Bass", "Organ Comp", voicingTop3,
          {
              "K:.... .... x... ....|R:.... .... x... ....|h:x.x. x.x. x.x. x.x.",
              "K:.... .... x... ....|R:.... .... x... ....|h:x.xx x.x. x.xx x.x.",
              "K:x... x... x... x...|R:.... .... x... ....|h:x.x. x.x. x.x. x.x.",
              "K:x... ..x. x... ..x.|S:.... x... .... x...|h:xxxx xxxx xxxx xxxx"
          },
          "K:.... .... x... ....|R:.... .... x... ....|H:.... .... ..x. x...|M:.... .... .... .x..|L:.... .... .... ..xx",
          "K:.... .... x... ....|R:.... .... x... ....|H:.... .... ..x. x...|M:.... .... .... .x..|L:.... .... .... ..xx",
          { "R-.. ..R. 5... ..3.", "R... R.5. ..3. R...", "R-.. ..R. 5... ..3.", "R... R.5. ..3. R.a." },
          { ".... x... .... x...", ".... x.x. .... x.x.", ".... x... .... x...", ".... xx.. .... xx.." } },

        // 14. Waltz
        { "Waltz", 'b', 12, 0.5f, 8, 150, kitStudioLo, "Rubber Bass", "Cheap Piano", voicingFull,
          {
              "K:x... .... ....|S:.... x... x...|h:x.x. x.x. x.x.",
              "K:x... .... ....|R:.... x... x...|D:x.x. x.x. x.x.",
              "K:x... .... ..x.|S:.... x... x...|h:x.x. x.x. x.x.",
              "K:x... .... ..x.|S:.... x.x. x.x.|D:x.x. x.x. x.x."
          },
          "K:x... .... ....|S:.... x.x. xx..|M:.... .... ..x.|L:.... .... ...x",
          "K:x... .... ....|S:..x. xxxx XXXX",
          { "R... .... .... l... .... ....", "R... .... .... 5... .... ....", "R... .... 5... l... .... 5...", "R... .... u... l... .... a..." },
          { ".... x... x...", ".... x... x.x.", "x... x... x...", "1... 2.3. 4.3." } },

        // 15. March
        { "March", 'b', 16, 0.5f, 8, 116, kitTinBox, "Rubber Bass", "Brass Stabs", voicingFull,
          {
              "K:x... .... x... ....|S:..x. x.x. ..x. x.x.|o:.... x... .... x...",
              "K:x... .... x... ....|S:xxxx x... xxxx x...|o:.... x... .... x...",
              "K:x... x... x... x...|S:..x. x.xx ..x. x.xx|o:.... x... .... x...",
              "K:x... x... x... x...|S:xxxx x.xx xxxx x.xx|Y:.... x... .... x..."
          },
          "K:x... .... x... ....|S:xxxx xxxx xxxx X...",
          "K:x... .... x... ....|S:xxxx xxxx xxxx X...",
          { "R... .... 5... ....", "R... 3... 5... 3...", "R... l... R... l...", "R... u... u... a..." },
          { ".... x... .... x...", "..x. ..x. ..x. ..x.", "x... x... x... x...", "x.x. x... x.x. x..." } },
    };
    // clang-format on

    static_assert (std::size (rhythmTable) == StyleLibrary::numRhythms);
} // namespace

// The index into this span is the same rhythm index that LevelMatch::gainFor takes. Index 5 is
// Bossa in both places: its row is here, and its -6.2 dB there becomes a gain of about 0.49. If
// rows were reordered here alone, each moved rhythm would play with the level correction of
// another, and the size check would still pass. A new rhythm therefore needs a row here, a higher
// StyleLibrary::numRhythms and a measured value in LevelMatch, which otherwise answers 0 dB for an
// index past its end.
std::span<const RhythmText> rhythmTexts() noexcept
{
    // The array converts to a span that takes its length, 16, from the array type, so no count has
    // to be kept in step by hand. No row is copied: the caller reads the table itself, and the
    // table is constant and lasts for the whole run, as do the string literals its texts come
    // from. Being constexpr, it is ready before any code runs, so other static objects may read it
    // while they are being set up. Indexing the span is unchecked, and a rhythm index must be
    // brought into 0..15 first.
    return rhythmTable;
}

} // namespace QVT
