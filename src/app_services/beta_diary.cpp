/*
 * Keeps a bounded list of dated event lines in memory, loaded once from the file and written back
 * whole after each event that is added.
 */
#include "app_services/beta_diary.hpp"

#include "app_services/private_files.hpp"
#include "vocabulary/lettura_sicura.hpp"

namespace varnelt {

BetaDiary::BetaDiary(std::optional<std::filesystem::path> fileURL) : fileURL_(std::move(fileURL)) {
    if (!fileURL_) return;
    LetturaSicura read = LetturaSicura::leggi(*fileURL_);
    auto bytes = read.dati();
    if (!bytes) return;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::vector<std::string> all;
    std::size_t start = 0;
    // A last line without a line feed is still taken, since the end of the text then closes it.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) all.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // With 350 lines in the file the first 50 are skipped.
    std::size_t skip = all.size() > maxLines ? all.size() - maxLines : 0;
    lines_.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(skip)),
                  std::make_move_iterator(all.end()));
}

void BetaDiary::record(const std::string& event, Instant at) {
    // The last event starts unset in each run and is compared without its time, so a run's first
    // event is added even when it equals the file's last line.
    if (lastEvent_ == event) return;
    lastEvent_ = event;
    lines_.push_back(dates::iso8601(at) + " " + event);
    if (lines_.size() > maxLines)
        lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - maxLines));
    save();
}

void BetaDiary::save() const {
    if (!fileURL_) return;
    privateFiles::makeFolder(fileURL_->parent_path());
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += '\n';
    }
    try {
        privateFiles::write(*fileURL_, text);
    } catch (const std::exception&) {
        // The diary keeps its lines in memory; the next event tries again.
    }
}

}  // namespace varnelt
