#pragma once
// The family's one catalogue of file kinds by file-name extension. Built once, on first use,
// safely from any thread, and only read afterwards.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnelt {

namespace Formati {

enum class Tipo { raw, dng, jpeg, heif, tiff, psd, altraImmagine, xmp, sviluppo, video, compagnoVideo, audio };

const std::vector<Tipo>& allTipi();                       // the twelve, in declaration order
std::string_view toText(Tipo tipo);                       // the case name
std::optional<Tipo> tipoFromText(std::string_view text);  // exact case name

// True for the images and videos; false for sidecars, development settings, video companions and audio.
bool multimediale(Tipo tipo);

using ExtensionSet = std::unordered_set<std::string>;

// Lower-case extension without the dot -> kind; 73 entries.
const std::unordered_map<std::string, Tipo>& tipoPerEstensione();
const ExtensionSet& estensioniRaw();
const ExtensionSet& estensioniHeif();
const ExtensionSet& estensioniSviluppo();
const ExtensionSet& estensioniVideo();
const ExtensionSet& estensioniCompagniVideo();
const ExtensionSet& tutteLeEstensioni();
const ExtensionSet& estensioniAccompagnatrici();  // development settings plus "xmp"
const ExtensionSet& estensioniMedia();            // every extension of a multimediale kind

// The kind of the text's last dot-separated part, in any letter case ("CR3" and "IMG_0001.CR3"
// are both raw); a text without a dot is looked up whole.
std::optional<Tipo> tipo(std::string_view text);
// The kind of the path's extension; a bare "CR3" has no extension and so no kind.
std::optional<Tipo> tipoDelPercorso(std::string_view path);

}  // namespace Formati

}  // namespace varnelt
