#!/usr/bin/env bash
# The rename preview over real photo files, name by name: a folder of JPEGs and a RAW+JPEG+sidecar
# group made with exiftool, read back with `exiftool -json -n`, previewed from the preset in
# tests/fixtures/rename by preview_driver, every planned name checked with jq.
#   preview_real_files.sh DRIVER FIXTURES
set -euo pipefail
driver=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
shoot=$work/shoot
mkdir "$shoot"

# Three bodies: A tagged, B tagged with a clock running an hour slow, C untagged.
photo() {  # name date model serial
    cp "$fixtures/jfif_exif_icc.jpg" "$shoot/$1"
    exiftool -q -overwrite_original -DateTimeOriginal="$2" -Model="$3" -SerialNumber="$4" "$shoot/$1"
}
photo A_2000.jpg "2024:06:01 20:00:00" "Varnelt A1" "SN-A100"
photo B_2230.jpg "2024:06:01 22:30:00" "Varnelt B2" "SN-B200"
photo C_0100.jpg "2024:06:02 01:00:00" "Varnelt C3" "SN-C300"
photo A_0330.jpg "2024:06:02 03:30:00" "Varnelt A1" "SN-A100"
photo B_0700.jpg "2024:06:02 07:00:00" "Varnelt B2" "SN-B200"
photo undated.jpg "2024:06:02 09:00:00" "Varnelt A1" "SN-A100"
exiftool -q -overwrite_original -DateTimeOriginal= "$shoot/undated.jpg"
cp "$fixtures/plain.tif" "$shoot/IMG_0009.tif"
exiftool -q -overwrite_original -DateTimeOriginal="2024:06:02 02:00:00" -Model="Varnelt A1" -SerialNumber="SN-A100" \
    "$shoot/IMG_0009.tif"
exiftool -q -o "$shoot/IMG_0009.CR2.xmp" "$shoot/IMG_0009.tif"
mv "$shoot/IMG_0009.tif" "$shoot/IMG_0009.CR2"
cp "$fixtures/jfif_exif_icc.jpg" "$shoot/IMG_0009.JPG"

cat >"$work/bodies.json" <<'JSON'
{"tags": {"SN-A100": "ALPHA", "sn-b200": "BETA"}, "clockOffsets": {"SN-B200": 3600}}
JSON
exiftool -q -json -n -DateTimeOriginal -Model -SerialNumber "$shoot" >"$work/photos.json"
[ "$(jq length "$work/photos.json")" = 9 ] || { echo "exiftool did not read nine files" >&2; exit 1; }

preview() {  # policy [--listed NAME] ...
    local policy=$1
    shift
    "$driver" --preset "$fixtures/rename/shoot_days.json" --bodies "$work/bodies.json" --policy "$policy" \
        --twins cr2,jpg,xmp "$@" <"$work/photos.json"
}

# Sessions of three hours over the corrected times 20:00, 23:30, 01:00, 02:00, 03:30 and 08:00:
# the night counts for June 1st, the morning after the pause for June 2nd.
expected='{
  "A_2000.jpg": "20240601_ALPHA_001.jpg",
  "B_2230.jpg": "20240601_BETA_002.jpg",
  "C_0100.jpg": "20240601_Varnelt C3_003.jpg",
  "IMG_0009.CR2": "20240601_ALPHA_004.CR2",
  "IMG_0009.JPG": "20240601_ALPHA_004.JPG",
  "IMG_0009.CR2.xmp": "20240601_ALPHA_004.CR2.xmp",
  "A_0330.jpg": "20240601_ALPHA_005.jpg",
  "B_0700.jpg": "20240602_BETA_001.jpg",
  "undated.jpg": "nodate_ALPHA_001.jpg"
}'

check() {  # label expected-names-json preview-json jq-extra-condition
    local label=$1 names=$2 out=$3 extra=$4
    if ! jq -e --argjson want "$names" '
        (.items | map({(.name): .newName}) | add) == $want' <<<"$out" >/dev/null; then
        echo "$label: planned names differ" >&2
        jq -c '.items[] | [.name, .newName, .errors, .warnings]' <<<"$out" >&2
        exit 1
    fi
    if ! jq -e "$extra" <<<"$out" >/dev/null; then
        echo "$label: failed $extra" >&2
        jq . <<<"$out" >&2
        exit 1
    fi
}

common='(.untaggedBodies == ["SN-C300"])
  and ([.items[] | select(.name == "IMG_0009.JPG" or .name == "IMG_0009.CR2.xmp") | .primaryIndex]
       | length == 2 and all(. != null))
  and ([.items[] | select(.name == "undated.jpg") | .warnings[0]] == [{"case": "rule", "issue": "missingVariable"}])'

out=$(preview markError)
check "markError" "$expected" "$out" "$common and .canApply == true and ([.items[] | select(.errors != [])] == [])
  and (.changedFiles == {\"5B1C2D3E-4F50-4A6B-8C7D-9E0F1A2B3C4D\": 9})"

out=$(TZ=Asia/Tokyo preview markError)
check "markError in Tokyo" "$expected" "$out" "$common"

out=$(preview markError --listed 20240601_BETA_002.jpg)
check "markError with a name taken" "$expected" "$out" "$common and .canApply == false
  and ([.items[] | select(.errors != []) | [.name, .errors]]
       == [[\"B_2230.jpg\", [{\"case\": \"existingFile\", \"name\": \"20240601_BETA_002.jpg\"}]]])"

suffixed=$(jq '.["B_2230.jpg"] = "20240601_BETA_002-2.jpg"' <<<"$expected")
out=$(preview addSuffix --listed 20240601_BETA_002.jpg)
check "addSuffix with a name taken" "$suffixed" "$out" "$common and .canApply == true"
