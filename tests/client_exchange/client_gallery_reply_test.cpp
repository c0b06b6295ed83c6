/*
 * Checks the way back from a client's reply to the photographer's files. Reply::parse turns mail
 * text into an optional gallery id and a list of names with notes; resolve then matches those
 * names against a manifest and a list of files. Size and capture time come from reader callbacks,
 * so the tests need no real files and can count how often each one is asked. Without a manifest,
 * resolve matches by name alone.
 */
#include <gtest/gtest.h>

#include <map>

#include "client_exchange/client_gallery.hpp"
#include "support/test_values.hpp"

using namespace varnelt;
namespace CG = varnelt::ClientGallery;

namespace {

using Items = std::vector<CG::Reply::Item>;
using varnelt::test::s;

const char* kID = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

}  // namespace

TEST(ClientGalleryReply, parsesMarkedRepliesAndPlainLists) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> id;
        // Names are in lower case and without their extension, which is the form that resolve
        // looks up.
        Items items;
        // Stays false for marked replies even when their names end in .jpg. It becomes true only
        // for a plain list with such names.
        bool jpeg;
    };
    const std::string id = kID;
    // With a header line, what stands before it, such as the title, is not read as a photo.
    // Without one, a line counts if it holds a JPEG name, so "see IMG_1.jpg" becomes the name "see
    // img_1" and "not a photo" is dropped. A repeated name keeps its first note. In a plain list
    // each word is a name, except "or". The length limit includes the extension: 252 + 4 is one
    // too many, 251 + 4 is exactly 255.
    const std::vector<Case> cases = {
        {"the page's own reply",
         "Varnelt gallery " + id +
             "\nWedding — Ada\nMy choices: 2 photos\n\nDSC_0012.JPG — more light\nDSC 2.jpg\n\n"
             "Varnelt gallery " +
             id,
         id,
         {{"dsc_0012", s("more light")}, {"dsc 2", std::nullopt}},
         false},
        {"quoted twice, with CR LF",
         "> > Varnelt gallery " + id +
             "\r\n> > Matrimonio\r\n> > Le mie scelte: 1 foto\r\n>>\r\n>   DSC_1.jpg: print  \r\n",
         id,
         {{"dsc_1", s("print")}},
         false},
        {"a mark in capitals, an id in lower case",
         "VARNELT GALLERY   e621e1f8-c36c-495a-93fc-0c247a3e6e5f\nMY CHOICES: 12 PHOTOS\na.jpeg",
         id,
         {{"a", std::nullopt}},
         false},
        {"a broken id is passed over for a later good one",
         "Varnelt gallery E621E1F8-C36C-495A-93FC\nx.jpg\nVarnelt gallery " + id + "\ny.jpg - tight",
         id,
         {{"x", std::nullopt}, {"y", s("tight")}},
         false},
        {"no header: every line counts, even above the mark",
         "see IMG_1.jpg\nVarnelt gallery " + id + "\nIMG_2.JPG tight crop\nIMG_2.jpg – again\nnot a photo",
         id,
         {{"see img_1", std::nullopt}, {"img_2", s("tight crop")}},
         false},
        {"the separators, each taken once",
         "Varnelt gallery " + id + "\nMy choices: 4 photos\na.jpg —— b\nb.jpg ––c\nc.jpg --d\nd.jpg ::e\ne.jpg —",
         id,
         {{"a", s("— b")}, {"b", s("–c")}, {"c", s("-d")}, {"d", s(":e")}, {"e", std::nullopt}},
         false},
        {"a mark without any good id: a plain list",
         "Varnelt gallery nope\nIMG_1, IMG_2 or IMG_3",
         std::nullopt,
         {{"varnelt", {}}, {"gallery", {}}, {"nope", {}}, {"img_1", {}}, {"img_2", {}}, {"img_3", {}}},
         false},
        {"a plain list of JPEG names",
         "img_1.JPG img_2.jpg\n\"IMG_1.jpg\"",
         std::nullopt,
         {{"img_1", {}}, {"img_2", {}}},
         true},
        {"a name of more than 255 characters",
         "Varnelt gallery " + id + "\n" + std::string(252, 'a') + ".jpg\n" + std::string(251, 'b') + ".jpg",
         id,
         {{std::string(251, 'b'), std::nullopt}},
         false},
        {"nothing at all", "", std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        const auto reply = CG::Reply::parse(c.text);
        EXPECT_EQ(reply.galleryID, c.id) << c.what;
        EXPECT_EQ(reply.items, c.items) << c.what;
        EXPECT_EQ(reply.hasJPEGNames, c.jpeg) << c.what;
    }

    struct Header {
        const char* line;
        const char* language;
        bool yes;
    };
    // The lines are given in lower case already. Exactly one run of digits has to stand between
    // the words, digits of other scripts included, and the wording has to belong to the given
    // language.
    for (const auto& h : std::vector<Header>{{"my choices: 12 photos", "en", true},
                                             {"le mie scelte: 3 foto", "it", true},
                                             {"le mie scelte: ٣ foto", "it", true},
                                             {"my choices: photos", "en", false},
                                             {"my choices: 1 2 photos", "en", false},
                                             {"my choices: 12 photos", "it", false},
                                             {"my choices: 1x photos", "en", false}})
        EXPECT_EQ(CG::isHeaderLine(h.line, h.language), h.yes) << h.line;
}

TEST(ClientGalleryReply, resolvesNamesToTheCallersFiles) {
    // The pairs share a name, a size or both, so that each step of the matching has something to
    // decide. As a map, it also gives the files in sorted order.
    const std::map<std::string, std::int64_t> sizes = {
        {"/a/DSC_1.CR3", 100}, {"/b/DSC_1.CR3", 200}, {"/c/X.NEF", 7},       {"/c/X.JPG", 3},
        {"/d/Y.CR3", 50},      {"/e/Y.CR3", 50},      {"/f/renamed.CR3", 9}, {"/f/other.CR3", 9},
    };
    const std::map<std::string, std::string> times = {{"/f/renamed.CR3", "T9"}, {"/f/other.CR3", "T8"}};
    std::vector<std::filesystem::path> files;
    for (const auto& [p, size] : sizes) files.emplace_back(p);
    // Counts the calls per reader and path for the check on repeated reads further down.
    std::map<std::string, int> asked;
    const CG::SizeReader sizeOf = [&](const std::filesystem::path& p) -> std::optional<std::int64_t> {
        ++asked["size " + p.string()];
        auto it = sizes.find(p.string());
        return it == sizes.end() ? std::nullopt : std::optional(it->second);
    };
    const CG::CapturedReader capturedOf = [&](const std::filesystem::path& p) -> std::optional<std::string> {
        ++asked["time " + p.string()];
        auto it = times.find(p.string());
        return it == times.end() ? std::nullopt : std::optional(it->second);
    };

    CG::Manifest m;
    m.id = kID;
    // Z and W both name an original that is not there, with a size of 9 that two files share. Z
    // also has the time T9, which singles out /f/renamed.CR3; W has no time and ends up missing,
    // not ambiguous. Y is ambiguous because both copies bear its name and the size cannot part
    // them. The path of evil.jpg climbs out with "..", and matches nothing.
    m.photos = {
        {"DSC_1.jpg", "DSC_1.CR3", std::nullopt, 200, std::nullopt, 0, 0},             // two folders, the size decides
        {"Y.jpg", "Y.CR3", std::nullopt, 50, std::nullopt, 0, 0},                      // equal sizes, no time
        {"X.jpg", "X.NEF", std::string("C/X.NEF"), std::nullopt, std::nullopt, 0, 0},  // a raw and its JPEG
        {"Z.jpg", "gone.CR3", std::string("nowhere/gone.CR3"), 9, std::string("T9"), 0, 0},
        {"W.jpg", "gone.CR3", std::nullopt, 9, std::nullopt, 0, 0},
        {"evil.jpg", "passwd.jpg", std::string("../../etc/passwd.jpg"), std::nullopt, std::nullopt, 0, 0},
    };
    const auto reply = CG::Reply::parse(std::string("Varnelt gallery ") + kID +
                                        "\nZ.jpg\nDSC_1.jpg — for print\ny.JPG\nx.jpg: both\nW.jpg\n"
                                        "../../etc/passwd.jpg\nevil.jpg\nnone.jpg");
    const auto r = CG::resolve(reply, m, files, sizeOf, capturedOf);
    // The order is that of the files, not of the reply, where Z comes first.
    EXPECT_EQ(r.found, (std::vector<std::filesystem::path>{"/b/DSC_1.CR3", "/c/X.JPG", "/c/X.NEF", "/f/renamed.CR3"}));
    EXPECT_EQ(r.notes.size(), 3u);
    // A note belongs to the photo, so the one for x is repeated for both the raw file and its
    // JPEG.
    EXPECT_EQ(r.notes.at("/b/DSC_1.CR3"), "for print");
    EXPECT_EQ(r.notes.at("/c/X.JPG"), "both");
    EXPECT_EQ(r.notes.at("/c/X.NEF"), "both");
    EXPECT_EQ(r.ambiguous, std::vector<std::string>{"y"});
    // Missing names keep the order of the reply.
    EXPECT_EQ(r.missing, (std::vector<std::string>{"w", "../../etc/passwd", "evil", "none"}));
    // Z and W both need sizes, yet no file is asked twice, which matters when a reader has to open
    // the file.
    for (const auto& [what, count] : asked) EXPECT_EQ(count, 1) << what;

    // Without a manifest the names are a plain list; a path in a name finds nothing.
    const auto plain = CG::resolve(CG::Reply::parse("x, ../../etc/passwd.jpg, DSC_1"), std::nullopt, files, {}, {});
    EXPECT_EQ(plain.found,
              (std::vector<std::filesystem::path>{"/a/DSC_1.CR3", "/b/DSC_1.CR3", "/c/X.JPG", "/c/X.NEF"}));
    EXPECT_EQ(plain.missing, std::vector<std::string>{"../../etc/passwd"});
    // Dot segments are resolved, letter case is dropped and the extension is cut, so a raw file
    // and its JPEG in one folder share a key.
    EXPECT_EQ(CG::fileKey("/a/./b/../DSC_1.CR3"), "/a/dsc_1");
}
