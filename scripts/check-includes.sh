#!/usr/bin/env bash
# Fails on an include that runs against the layers of Source/: each folder may
# include only the folders below it (and itself), and the core (records,
# style, sound, engine) never includes the framework. The panel reaches the
# processor through its face alone; one file hands the face over.
#
#   records <- sound <- style <- engine <- processor <- ui
#
# (style names each rhythm's tones, which sound defines.)
#
# Usage: scripts/check-includes.sh [source folder]
set -euo pipefail
cd "$(dirname "$0")/.."
src=${1:-Source}

declare -A allowed=(
    [records]="records"
    [style]="records sound style"
    [sound]="records sound"
    [engine]="records style sound engine"
    [processor]="records style sound engine processor"
    [ui]="records style ui"
)
# What the panel may see beyond its own folders: the face and the two tables
# of names it shows.
uiExtras="processor/PanelFace.h processor/OverrideStore.h processor/ParameterLayout.h sound/BuiltInTones.h sound/DrumKitNames.h"
uiBridge="ui/CreateEditor.cpp"

failures=0
complain()
{
    echo "check-includes: $1" >&2
    failures=$((failures + 1))
}

for folder in "${!allowed[@]}"; do
    [[ -d $src/$folder ]] || { complain "no folder $src/$folder"; continue; }
    while IFS= read -r file; do
        relative=${file#"$src/"}
        while IFS=: read -r line text; do
            if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
                target=${BASH_REMATCH[1]}
                top=${target%%/*}
                ok=0
                for permitted in ${allowed[$folder]}; do
                    [[ $top == "$permitted" ]] && ok=1
                done
                if [[ $folder == ui && $ok == 0 ]]; then
                    for extra in $uiExtras; do
                        [[ $target == "$extra" ]] && ok=1
                    done
                    [[ $relative == "$uiBridge" && $target == processor/QuorviToneProcessor.h ]] && ok=1
                fi
                ((ok)) || complain "$relative:$line includes \"$target\", against the layers"
            elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<(juce_[a-z_]+)/ ]]; then
                case $folder in
                    records|style|sound|engine) complain "$relative:$line includes the framework (${BASH_REMATCH[1]}) in the core" ;;
                esac
            fi
        done < <(grep -n "#[[:space:]]*include" "$file" || true)
    done < <(find "$src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if ((failures > 0)); then
    echo "check-includes: $failures include(s) against the layers" >&2
    exit 1
fi
echo "check-includes: every include follows the layers"
