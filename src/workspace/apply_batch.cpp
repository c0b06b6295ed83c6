/*
 * Writes a batch of photos and pairs the outcomes with their items. An empty writer sends the
 * batch to CreditWriter::writeAll in one call; a set writer is called photo by photo here. Both
 * roads share one stop check, and a stop shortens the result list.
 */
#include "workspace/apply_batch.hpp"

#include <chrono>

#include "credit/credit_writer.hpp"

namespace varnelt::workspace {

PhotoWriter creditPhotoWriter() {
    return [](const IPTCPatch& patch, const std::filesystem::path& photo, CreditJournal* journal, Instant date,
              const std::optional<IPTCFields>& expected) {
        return CreditWriter::write(patch, photo, journal, date, expected, false);
    };
}

std::vector<WriteResult> writeBatch(const std::vector<WriteItem>& items, const StopSignal& stop, CreditJournal& journal,
                                    const PhotoWriter& writer, const std::function<void()>& beforePhoto) {
    const auto stopped = [&] {
        if (beforePhoto) beforePhoto();
        return stop.value();
    };
    std::vector<WriteResult> results;
    results.reserve(items.size());
    if (!writer) {
        std::vector<CreditWriter::BatchItem> batch;
        batch.reserve(items.size());
        for (const auto& item : items) batch.push_back({item.url, item.patch, item.expected});
        auto written = CreditWriter::writeAll(batch, &journal, std::chrono::system_clock::now(), stopped);
        // The loop runs over written, not items, because a stop leaves it shorter; result i
        // belongs to item i.
        for (std::size_t i = 0; i < written.size(); ++i)
            results.push_back({items[i].url, std::move(written[i].entry), written[i].error});
        return results;
    }
    for (const auto& item : items) {
        if (stopped()) break;
        WriteResult result{item.url, std::nullopt, nullptr};
        // A throwing photo keeps its exception in its own result and the loop goes on, so one
        // failure doesn't cost the photos after it.
        try {
            result.entry = writer(item.patch, item.url, &journal, std::chrono::system_clock::now(), item.expected);
        } catch (...) { result.error = std::current_exception(); }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace varnelt::workspace
