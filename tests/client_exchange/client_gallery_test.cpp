/*
 * Checks the manifest and the web page that carries it to the client. The manifest is written as
 * JSON with a fixed layout and also embedded in the page, and both forms have to read back as an
 * equal manifest. Texts and file names can hold markup, so the tests look at escaping in the HTML
 * as well as in the embedded JSON. The page's policy names its style and script by hash, which
 * ties the three together: a change in either body has to show up in the policy.
 */
#include "client_exchange/client_gallery.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchange_test_support.hpp"
#include "platform/base64.hpp"
#include "platform/digest.hpp"

using namespace varnelt;
using namespace varnelt::test;
namespace CG = varnelt::ClientGallery;

namespace {

CG::Manifest sampleManifest() {
    // The title, the photographer and the path hold characters that need escaping in HTML or JSON.
    // The first photo has all its optional fields, the second none, so both shapes are written and
    // read.
    CG::Manifest m;
    m.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    m.title = "A & <B>";
    m.photographer = "Ada \"L\"";
    m.date = "2024-05-01";
    m.language = "en";
    m.photos = {{"DSC_0012.jpg", "DSC_0012.CR3", std::string("Wedding/Day 1/DSC_0012.CR3"), 25000000,
                 std::string("2024-05-01T10:20:30.045"), 2048, 1365},
                {"x.jpg", "x.NEF", std::nullopt, std::nullopt, std::nullopt, 0, 0}};
    return m;
}

// Gives the text between the first opening and the next closing after it, or nothing if there is
// no opening. Without a closing it gives the rest of the text, as the count worked out from npos
// is cut at the end.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const auto a = text.find(open);
    if (a == std::string::npos) return {};
    const auto b = text.find(close, a + open.size());
    return text.substr(a + open.size(), b - a - open.size());
}

}  // namespace

TEST(ClientGallery, writesTheManifestFileWithEscapedSlashesAndNoFinalLineFeed) {
    // Keys are sorted, slashes are escaped and nothing follows the last brace. The second photo
    // shows that a missing bytes, captured or path leaves out its key, while a width or height of
    // 0 is still written.
    const std::string golden = R"({
  "date" : "2024-05-01",
  "id" : "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
  "language" : "en",
  "photographer" : "Ada \"L\"",
  "photos" : [
    {
      "bytes" : 25000000,
      "captured" : "2024-05-01T10:20:30.045",
      "file" : "DSC_0012.jpg",
      "height" : 1365,
      "original" : "DSC_0012.CR3",
      "path" : "Wedding\/Day 1\/DSC_0012.CR3",
      "width" : 2048
    },
    {
      "file" : "x.jpg",
      "height" : 0,
      "original" : "x.NEF",
      "width" : 0
    }
  ],
  "title" : "A & <B>"
})";
    const auto data = sampleManifest().data();
    EXPECT_EQ(text(data), golden);
    EXPECT_EQ(CG::Manifest::read(data), sampleManifest());
    // The escaped slash is a matter of spelling only: another JSON reader gets the plain path.
    EXPECT_NE(jq(golden).find(R"("path":"Wedding/Day 1/DSC_0012.CR3")"), std::string::npos);
    // The rows lack the language, lack the fields of a photo, and give the id as a number. Reading
    // throws for each of them and fills in no defaults.
    for (const char* bad : {R"({"id":"x","title":"","photographer":"","date":"","photos":[]})",
                            R"({"id":"x","title":"","photographer":"","date":"","language":"it","photos":[{}]})",
                            R"({"id":1,"title":"","photographer":"","date":"","language":"it","photos":[]})"})
        EXPECT_THROW(CG::Manifest::read(bytes(bad)), nlohmann::json::exception) << bad;
}

TEST(ClientGallery, buildsAPageThatEscapesItsTextsAndReadsBack) {
    const auto m = sampleManifest();
    const auto page = CG::page(m);
    const std::string& html = page.text;
    ASSERT_TRUE(page.manifestEmbedded);
    // rfind with position 0 can match only at the start, so this tests how the page begins.
    EXPECT_EQ(html.rfind("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta "
                         "http-equiv=\"Content-Security-Policy\"",
                         0),
              0u);
    EXPECT_NE(html.find("<title>A &amp; &lt;B&gt;</title>"), std::string::npos);
    EXPECT_NE(html.find("<h1>A &amp; &lt;B&gt;</h1>"), std::string::npos);
    const std::string embedded = between(html, R"(<script type="application/json" id="varnelt-gallery">)", "</script>");
    EXPECT_NE(embedded.find(R"("title":"A \u0026 \u003cB\u003e")"), std::string::npos);
    EXPECT_NE(embedded.find(R"("path":"Wedding\/Day 1\/DSC_0012.CR3")"), std::string::npos);
    // The two closing tags with their line feeds make up 7 + 1 + 7 + 1 = 16 characters.
    EXPECT_EQ(html.substr(html.size() - 16), "</body>\n</html>\n");
    EXPECT_EQ(CG::readPage(html), m);

    // Italian for anything but exactly "en"; an apostrophe stays as it is.
    for (const char* language : {"EN", "en-GB", "it", ""}) {
        auto other = m;
        other.language = language;
        const auto it = CG::page(other).text;
        EXPECT_NE(it.find("<html lang=\"it\">"), std::string::npos) << language;
        EXPECT_NE(it.find("manda le tue scelte al fotografo"), std::string::npos) << language;
        EXPECT_NE(it.find(R"("copied":"Copiato. Incollalo in un'email al fotografo.")"), std::string::npos);
    }

    // A closing script tag in any text stays inside its JSON string.
    auto hostile = m;
    hostile.title = "</script><!--";
    hostile.photos[0].file = "<img src=x onerror=document.title='x'>.jpg";
    const auto h = CG::page(hostile).text;
    EXPECT_EQ(h.find("</script><!--"), std::string::npos);
    EXPECT_EQ(h.find("<img src=x"), std::string::npos);
    // Escaping loses nothing: the embedded JSON gives back the title and the file name with their
    // markup.
    EXPECT_EQ(CG::readPage(h), hostile);
}

TEST(ClientGallery, flagsAPageWhoseManifestCannotBeWritten) {
    auto m = sampleManifest();
    // 0xC3 needs a continuation byte, but a dot follows.
    m.photos[1].file = "bad\xC3.jpg";  // a file name that is not UTF-8
    const auto page = CG::page(m);
    // The page is still built, with {} in place of the manifest, so a caller has to look at this
    // flag to learn that the page cannot be read back. Writing the manifest file with data()
    // throws instead.
    EXPECT_FALSE(page.manifestEmbedded);
    EXPECT_NE(page.text.find(R"(<script type="application/json" id="varnelt-gallery">{}</script>)"), std::string::npos);
    EXPECT_EQ(CG::readPage(page.text), std::nullopt);
    EXPECT_THROW(m.data(), std::invalid_argument);

    // An absent script element, one without its closing tag and a manifest with missing fields all
    // give no manifest, and none of them throws.
    for (const char* text : {"", "<script type=\"application/json\" id=\"varnelt-gallery\">{",
                             "<script type=\"application/json\" id=\"varnelt-gallery\">{\"id\":\"x\"}</script>"})
        EXPECT_EQ(CG::readPage(text), std::nullopt) << text;
}

TEST(ClientGallery, quotesEveryAttributeAndLetsOnlyItsOwnStyleAndScriptRun) {
    const std::string html = CG::page(sampleManifest()).text;
    // Every tag outside the style and script bodies has only name="value" attributes.
    std::size_t at = 0, tags = 0;
    while ((at = html.find('<', at)) != std::string::npos) {
        // Taking the next ">" as the end of the tag works only while no attribute value contains a
        // bare one.
        const auto end = html.find('>', at);
        ASSERT_NE(end, std::string::npos);
        const std::string tag = html.substr(at + 1, end - at - 1);
        at = end + 1;
        // Jumps to the closing tag, since a style or script body may contain "<" without opening a
        // tag. The closing tag is then read next and skipped because of its slash.
        if (tag.rfind("style", 0) == 0) at = html.find("</style>", at);
        if (tag.rfind("script", 0) == 0) at = html.find("</script>", at);
        if (tag.empty() || tag[0] == '/' || tag[0] == '!') continue;
        ++tags;
        std::size_t i = tag.find(' ');
        while (i != std::string::npos && i < tag.size()) {
            while (i < tag.size() && tag[i] == ' ') ++i;
            if (i >= tag.size()) break;
            const auto eq = tag.find('=', i);
            ASSERT_NE(eq, std::string::npos) << tag;
            // A space before the next equals sign means that the name ended without a value. If
            // there is no further space, find gives npos, which is not less than eq.
            ASSERT_EQ(tag.find(' ', i) < eq, false) << "attribute without a value in <" << tag << ">";
            ASSERT_LT(eq + 1, tag.size()) << tag;
            ASSERT_EQ(tag[eq + 1], '"') << "attribute not double-quoted in <" << tag << ">";
            // The search starts at the first character of the value, so an empty value closes at
            // once. Going on after the closing quote keeps spaces and equals signs inside values,
            // as in the policy, from being taken for attributes.
            const auto close = tag.find('"', eq + 2);
            ASSERT_NE(close, std::string::npos) << tag;
            i = close + 1;
        }
    }
    // Makes sure the loop really walked through the page; with no tags found, the checks above
    // would pass without testing anything.
    EXPECT_GT(tags, 30u);

    // A browser hashes the exact text between the tags and compares it in this base64 form. One
    // added space in the page that is not in the hashed text would stop the style or script from
    // running.
    auto hashOf = [](const std::string& s) { return "'sha256-" + base64Encode(digest::sha256(s)) + "'"; };
    const std::string style = between(html, "<style>", "</style>");
    // The bare "<script>" skips the manifest element, whose tag has attributes.
    const std::string script = between(html, "<script>", "</script>");
    EXPECT_EQ(style, CG::pageStyle());
    EXPECT_EQ(script, CG::pageScript());
    const std::string policy = CG::contentSecurityPolicy();
    EXPECT_EQ(policy, "default-src 'none'; img-src 'self'; style-src " + hashOf(style) + "; script-src " +
                          hashOf(script) + "; base-uri 'none'; form-action 'none'");
    EXPECT_NE(html.find("content=\"" + CG::escapeHTML(policy) + "\""), std::string::npos);
}

TEST(ClientGallery, cutsNamesFindsPhotosAndMakesRelativePaths) {
    // Only the last extension is cut. A leading dot, a dot at the end, an ending with a hyphen and
    // the six-character "tiff2x" are all kept as part of the name, while "jpé" shows that letters
    // beyond ASCII are accepted.
    for (auto [name, stem] : std::vector<std::pair<const char*, const char*>>{{"dsc_0012.jpg", "dsc_0012"},
                                                                              {".profile", ".profile"},
                                                                              {"a.b-c", "a.b-c"},
                                                                              {"photo.tiff2x", "photo.tiff2x"},
                                                                              {"x.tar.gz", "x.tar"},
                                                                              {"città.jpé", "città"},
                                                                              {"a.", "a."}})
        EXPECT_EQ(CG::stem(name), stem) << name;
    // The lookup takes a lower-case stem, as found in a parsed reply, and matches it against
    // "DSC_0012.jpg".
    EXPECT_EQ(sampleManifest().photoNamed("dsc_0012")->original, "DSC_0012.CR3");
    EXPECT_EQ(sampleManifest().photoNamed("dsc_0013"), std::nullopt);

    const std::vector<std::filesystem::path> roots = {"/Shoots", "/Shoots/Wedding/", "/A/B", "/Shoots/./Wedding"};
    // The path starts with the root's own folder name. Both /Shoots and /Shoots/Wedding contain
    // the file and the deeper one wins; the other would give "Shoots/Wedding/Day 1/A.CR3".
    EXPECT_EQ(CG::relativePath("/Shoots/Wedding/Day 1/A.CR3", roots), "Wedding/Day 1/A.CR3");
    EXPECT_EQ(CG::relativePath("/Shoots/x/../Wedding/A.CR3", roots), "Wedding/A.CR3");
    EXPECT_EQ(CG::relativePath("/A/B/x.jpg", roots), "B/x.jpg");
    // Roots match by whole folder names, so /A/B does not contain /A/BC. A root itself, as on the
    // next line, has no relative path either.
    EXPECT_EQ(CG::relativePath("/A/BC/x.jpg", roots), std::nullopt);
    EXPECT_EQ(CG::relativePath("/Shoots", roots), std::nullopt);
    EXPECT_EQ(CG::relativePath("/a/IMG.jpg", {"/A"}), std::nullopt);  // byte-wise: letter case counts
}
