# Shared by the install and package checks; sourced, not run.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Problems are collected so that one run names all of them.
problems=0
problem() { echo "FAIL: $*" >&2; problems=$((problems + 1)); }
finish() {
    ((problems == 0)) || { echo "$problems problem(s)" >&2; exit 1; }
    echo "$*"
}

# The rows of a table of files as "kind path", comments and blank lines dropped.
table_rows() {
    sed -e 's/#.*//' -e "s/@ARCH@/$(uname -m)/g" "$1" | awk 'NF { print $1, $2 }'
}

# Installs a build tree under a prefix; further arguments go to cmake --install.
install_tree() {
    local build=$1 prefix=$2
    shift 2
    cmake --install "$build" --prefix "$prefix" "$@" >"$prefix.log" 2>&1 \
        || { cat "$prefix.log" >&2; fail "cmake --install $build failed"; }
}

# Compares the files found under a folder with the expected paths (one a
# line, relative to it), naming each that is missing or left over.
compare_files() {
    local folder=$1 expected=$2 actual
    actual=$(cd "$folder" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
    while IFS= read -r path; do
        [[ -n $path ]] && problem "missing: $path"
    done < <(comm -23 <(sort <<<"$expected") <(echo "$actual"))
    while IFS= read -r path; do
        [[ -n $path ]] && problem "not expected: $path"
    done < <(comm -13 <(sort <<<"$expected") <(echo "$actual"))
}

# Width and height of a PNG file, from its header.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

# What each kind of file in the tables must be, wherever it was installed.
check_kind() {
    local kind=$1 file=$2 mode
    mode=$(stat -c %a "$file")
    case $kind in
        program|plugin)
            [[ $mode == 755 ]] || problem "$file: mode $mode, not 755"
            [[ $(head -c 4 "$file" | od -An -c | tr -d ' ') == 177ELF ]] || problem "$file: not an ELF file"
            if ldd "$file" 2>&1 | grep -q 'not found'; then
                problem "$file: a library does not resolve: $(ldd "$file" | grep 'not found' | tr -s '\t\n' '  ')"
            fi
            ;;
        data)
            [[ $mode == 644 ]] || problem "$file: mode $mode, not 644"
            ;;
        *) problem "unknown kind $kind for $file" ;;
    esac
    if [[ $file =~ /hicolor/([0-9]+)x([0-9]+)/apps/[^/]+\.png$ ]]; then
        local size
        size=$(png_size "$file")
        [[ $size == "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" ]] || problem "$file: $size pixels, not ${BASH_REMATCH[1]}x${BASH_REMATCH[2]}"
    fi
}
