#pragma once
// The 28 fields of a full credit the write benchmarks write, the city changed by `round` so
// that every round changes the photos; and the JPEG of a camera and an earlier tool they write
// into.
#include <filesystem>
#include <string>

#include "sidecar/iptc_patch.hpp"
#include "support/bench_shell.hpp"

namespace varnelt::bench {

inline IPTCPatch fullCredit(int round) {
    std::string caption = "Barche al porto di Genova, città di mare.";
    while (caption.size() < 600) caption += " Le reti asciugano al sole e i gabbiani gridano sopra la darsena.";
    return IPTCPatch({{IPTCField::creator, "Anna Rossì; Bruno Verdi"},
                      {IPTCField::copyright, "© 2024 Anna Rossì"},
                      {IPTCField::credit, "Studio Rossì"},
                      {IPTCField::email, "anna@example.com"},
                      {IPTCField::phone, "+39 010 555 0100"},
                      {IPTCField::website, "https://anna.example"},
                      {IPTCField::title, "Tramonto sul porto"},
                      {IPTCField::caption, caption},
                      {IPTCField::sublocation, "Porto Antico"},
                      {IPTCField::city, "Genova " + std::to_string(round)},
                      {IPTCField::region, "Liguria"},
                      {IPTCField::country, "Italia"},
                      {IPTCField::authorPosition, "Fotografa"},
                      {IPTCField::copyrightStatus, "True"},
                      {IPTCField::usageTerms, "Solo uso editoriale"},
                      {IPTCField::webStatement, "https://anna.example/licenza"},
                      {IPTCField::source, "Archivio Rossì"},
                      {IPTCField::instructions, "Citare l'autrice"},
                      {IPTCField::event, "Festa del mare"},
                      {IPTCField::contactCity, "Genova"},
                      {IPTCField::contactCountry, "Italia"},
                      {IPTCField::personInImage, "Carla Neri; Dario Blu"},
                      {IPTCField::licensorName, "Agenzia Nord"},
                      {IPTCField::licensorURL, "https://agenzia.example"},
                      {IPTCField::copyrightOwner, "Anna Rossì"},
                      {IPTCField::dataMining, "DMI-PROHIBITED"},
                      {IPTCField::modelRelease, "MR-NON"},
                      {IPTCField::propertyRelease, "PR-NON"}},
                     {"porto", "città"});
}

// A real JPEG of the given size ("1100x800": about 0.46 MB) with Exif Artist and Copyright with
// room, an IIM block and a packet.
inline void makeCameraJPEG(const std::filesystem::path& base, const std::string& size) {
    shell("convert -seed 3 -size " + size + " plasma:fractal -attenuate 0.4 +noise Gaussian -quality 90 " +
          quoted(base));
    shell("exiftool -q -overwrite_original -Artist='" + std::string(63, '.') + "' -Copyright='" +
          std::string(127, '.') +
          "' -IPTC:CodedCharacterSet=UTF8 -IPTC:By-line='Old Name' -IPTC:Keywords=mare -XMP-dc:Creator='Old Name'"
          " -XMP-dc:Subject=mare " +
          quoted(base));
}

}  // namespace varnelt::bench
